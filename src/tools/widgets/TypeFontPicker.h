#pragma once

#include <QComboBox>
#include <QFuture>
#include <QHash>
#include <QString>

#include <functional>

// The type bar's face list. Its popup lists every installed face, each named in its own font
// when that font has every letter of the name; which faces do is found once per process by a
// job on the global pool, and faces the job has not answered yet are tested when the popup
// opens. While the popup is open each highlighted face goes to the preview callback (Preview);
// the popup's closing posts End, after a pick has been handled. A selection over several faces
// shows the marker "(Multiple)" as item 0.
class TypeFontPicker : public QComboBox
{
    Q_OBJECT

public:
    enum class PreviewStep : int { Preview = 0, End = 1, Keep = 2 };
    using Preview = std::function<void(PreviewStep, const QString &)>;
    using OwnNames = QHash<QString, bool>;

    TypeFontPicker(Preview preview, QWidget *parent);

    // Shows the face, appending it when it is not listed; an empty name shows the marker.
    // Nothing while the popup is open.
    void sync(const QString &name);
    // Whether the item is the "(Multiple)" marker.
    bool isMultiple(int index) const;
    // Puts the marker at index 0 (once) and selects it.
    void showMultiple();
    // Removes the marker.
    void hideMultiple();

    // Fills the list on the first call, then opens the popup.
    void showPopup() override;
    // The first call lists every installed face (and the shown name), sorted by code unit, each
    // in its own font where it draws its own name; later calls do nothing.
    void fillList();

    // Whether the face (by TextLayout::font) has every letter of its name; safe on any thread.
    static bool drawsOwnName(const QString &name);
    // Starts the own-name job over TextLayout::availableFonts() on the global pool.
    static QFuture<OwnNames> prepareOwnNames();
    // The text of the marker and of its user-role data.
    static const QString multiple;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Preview m_preview;
    bool m_filled = false;
};
