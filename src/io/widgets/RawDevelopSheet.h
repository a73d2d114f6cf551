#pragma once

#include "io/RawDevelopRequest.h"
#include "io/RawDevelopSettings.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

// The sheet shown before a camera raw file is imported: its name, a live preview and four
// sliders (Exposure, Temperature, Tint, Boost) with Reset, Cancel and Import. A slider change
// restarts a 60 ms single-shot timer; when it fires an 800-pixel preview is developed on the pool
// through RawImporter::Queue and shown when it arrives, unless the settings changed meanwhile.
// A preview that cannot be developed leaves the last one in place and shows why under it;
// Import waits, disabled, for a preview that develops.
// Import and Cancel call the answer with the settings or with nothing; the sheet never closes
// itself. While the owner's import runs (setImporting) every control is disabled, a progress
// panel covers the preview and the window can be neither closed nor escaped. GUI thread only.
class RawDevelopSheet : public QWidget
{
    Q_OBJECT

public:
    // One slider row: the slider steps are the member times scale.
    struct Row
    {
        QSlider *slider = nullptr;
        QLabel *value = nullptr;
        float RawDevelopSettings::*member = nullptr;
        double scale = 1;
        int decimals = 0;
        QString unit;
    };

    // The dark rounded picture area, with the importing panel drawn over it while it shows.
    class Preview : public QWidget
    {
    public:
        explicit Preview(QWidget *parent) : QWidget(parent) {}
        QImage image;                     // null until the first preview arrives
        QWidget *importingPanel = nullptr;

    protected:
        void paintEvent(QPaintEvent *event) override;
    };

    // Longest side of a preview, in pixels.
    static constexpr int previewSide = 800;

    RawDevelopSheet(RawDevelopRequest request, std::function<void(std::optional<RawDevelopSettings>)> answer,
                    QWidget *parent);
    ~RawDevelopSheet() override;

    // Enters or leaves the importing state.
    void setImporting(bool importing);
    const RawDevelopSettings &currentSettings() const { return settings; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addRow(const QString &label, float RawDevelopSettings::*member, double minimum, double maximum,
                double scale, int decimals, const QString &unit);
    // A setting changed: the running preview goes stale, the timer restarts, the controls follow.
    void changed();
    // Sliders, value labels and Reset from the settings.
    void synchronize();
    // Starts a preview job for the current settings.
    void develop();

    QString path;
    std::function<void(std::optional<RawDevelopSettings>)> answer;
    RawDevelopSettings settings;
    std::shared_ptr<std::atomic<bool>> stale; // of the newest preview job
    QTimer *wait = nullptr;
    Preview *preview = nullptr;
    QProgressBar *spinner = nullptr;
    std::vector<Row> rows;
    QPushButton *reset = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *import = nullptr;
    QWidget *importingPanel = nullptr;
    QLabel *failure = nullptr; // why the newest preview could not be developed
};
