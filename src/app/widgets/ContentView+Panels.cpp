// The floating panels, the dialogs and the error alerts that follow the session's state.
#include "app/widgets/ContentView.h"
#include "app/widgets/BlockedWindowClose.h"

#include "app/RunLogged.h"
#include "canvas/widgets/CanvasView.h"
#include "raster/Logging.h"

#include "filters/FilterEdit.h"
#include "filters/widgets/FilterSheet.h"
#include "io/widgets/PSDConversionSheet.h"
#include "panels/widgets/EffectsSheet.h"
#include "tools/widgets/PickerField.h"
#include "session/EditorSession.h"
#include "io/RawImporter.h"
#include "io/widgets/RawDevelopSheet.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QFileDialog>
#include <QVBoxLayout>
#include <QMessageBox>

void ContentView::synchronizePanels()
{
    synchronizeAdjustmentPanels();
    synchronizeFilterPanel();
    synchronizeSelectionPanels();

    // An edited effect whose layer or effect is gone ends the editing instead of showing a
    // panel for something that no longer exists.
    if (session.effectsEditing) {
        bool exists = false;
        if (session.document) {
            for (const ImageLayer &layer : session.document->layers) {
                if (layer.id == session.effectsEditing->layerID) {
                    exists = layer.effects && layer.effects->contains(session.effectsEditing->kind);
                    break;
                }
            }
        }
        if (!exists)
            endEffectsEditing();
    }
    if (session.effectsEditing == shownEffects)
        return;
    shownEffects = session.effectsEditing;
    if (!shownEffects) {
        effectsPanel.close();
        return;
    }
    effectsPanel.onClose = [this] { session.finishEffectsEditing(false); };
    effectsPanel.show(rawValue(shownEffects->kind), new EffectsSheet(session, shownEffects->kind), nullptr);
}

void ContentView::synchronizeFilterPanel()
{
    // One sheet per open edit; an edit that repeats the last filter has none. The Camera Raw
    // Filter's develop panel docks beside the canvas; every other sheet floats.
    const std::optional<FilterEdit> &edit = session.filterEdit;
    const std::optional<QUuid> wanted = edit && !edit->repeating ? std::optional(edit->id) : std::nullopt;
    if (wanted == shownFilter)
        return;
    shownFilter = wanted;
    if (filterSheet) {
        disconnect(&session, nullptr, filterSheet, nullptr);
        filterSheet->deleteLater();
    }
    if (!wanted) {
        filterPanel.close();
        return;
    }
    filterPanel.onClose = [this] {
        // A value being typed reaches the edit before it is cancelled.
        if (filterSheet)
            releaseFocus(*filterSheet);
        session.cancelFilter();
    };
    auto *sheet = new FilterSheet(session, nullptr);
    filterSheet = sheet;
    filterPanel.show(rawValue(edit->kind), sheet, edit->kind == FilterKind::cameraRaw ? panelDock : nullptr);
}

void ContentView::endEffectsEditing()
{
    session.closeEffectColorPicker(false);
    session.setEffectsEditing(std::nullopt);
    session.setEffectsEditingOriginal(std::nullopt);
}

void ContentView::showRawDevelopSheet()
{
    const std::optional<RawDevelopRequest> &request = session.rawDevelopRequest;
    // The importing state first: while it lasts the dialog refuses to close.
    if (rawDevelopDialog) {
        if (auto *sheet = rawDevelopDialog->findChild<RawDevelopSheet *>())
            sheet->setImporting(request && session.isDevelopingRaw);
    }
    if (rawDevelopDialog && (!request || rawDevelopDialog->property("rawPath").toString() != request->path)) {
        // Cleared first: the dialog's end is then no answer of the user's.
        QPointer<QDialog> open = rawDevelopDialog;
        rawDevelopDialog.clear();
        if (open)
            open->reject();
    }
    if (!request)
        return;
    if (!rawDevelopDialog) {
        auto *dialog = new QDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setObjectName(QStringLiteral("rawDevelopSheet"));
        dialog->setWindowTitle(QStringLiteral("Develop RAW"));
        dialog->setWindowModality(Qt::WindowModal);
        // Holds the window while up, but closing the window still asks and then gives the file up.
        BlockedWindowClose::allow(dialog);
        dialog->setProperty("rawPath", request->path);
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // The sheet's answer goes to the session, which closes the dialog when the file is done.
        layout->addWidget(new RawDevelopSheet(*request, [this](std::optional<RawDevelopSettings> settings) {
            runLogged("answering the raw develop sheet", [&] { session.finishRawDevelop(settings); });
        }, dialog));
        // Closed by the user (Escape): the same as Cancel. The window manager's close request
        // closes the window behind it instead (BlockedWindowClose).
        connect(dialog, &QDialog::finished, this, [this, dialog](int) {
            runLogged("closing the raw develop sheet", [&] {
                if (rawDevelopDialog != dialog)
                    return;
                rawDevelopDialog.clear();
                session.finishRawDevelop(std::nullopt);
            });
        });
        rawDevelopDialog = dialog;
        dialog->open();
    }
    if (auto *sheet = rawDevelopDialog->findChild<RawDevelopSheet *>())
        sheet->setImporting(session.isDevelopingRaw);
}

void ContentView::showConversionSheet()
{
    // One window-modal dialog while a request lasts: a request that changes (reading, then the
    // list) changes the sheet inside it, and one that is gone closes it. The window stays, so the
    // keyboard stays in it: a dialog closed and another opened at once can leave the window
    // system's focus and the application's apart, and keys pressed then would reach neither.
    const std::optional<PSDConversionRequest> wanted =
        session.showsConversionSheet ? session.conversionRequest : std::nullopt;
    if (wanted == shownConversion && bool(conversionDialog) == wanted.has_value())
        return;
    shownConversion = wanted;
    if (!wanted) {
        if (QPointer<QDialog> open = std::exchange(conversionDialog, nullptr)) {
            open->hide(); // closed without an answer: the session already moved on
            open->deleteLater();
        }
        return;
    }

    QDialog *dialog = conversionDialog;
    if (!dialog) {
        dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("conversionSheet"));
        dialog->setWindowModality(Qt::WindowModal);
        // Holds the window while up, but closing the window still asks and then gives the file up.
        BlockedWindowClose::allow(dialog);
        auto *box = new QVBoxLayout(dialog);
        box->setContentsMargins(0, 0, 0, 0);
        // Dismissing the dialog answers no, once, while it is the one shown.
        connect(dialog, &QDialog::rejected, this, [this, dialog] { answerConversion(dialog, false); });
    }
    dialog->setWindowTitle(wanted->title);
    PSDConversionSheet *shown = dialog->findChild<PSDConversionSheet *>(QString(), Qt::FindDirectChildrenOnly);
    auto *sheet = new PSDConversionSheet(
        *wanted, [this, dialog](bool accepted) { answerConversion(dialog, accepted); }, dialog);
    if (shown) {
        // The layout hands back the item that held the old sheet: it is the caller's to free.
        delete dialog->layout()->replaceWidget(shown, sheet);
        delete shown;
        sheet->show();
        // The keyboard goes where a new dialog would put it: the first control of the new sheet.
        for (QWidget *next = sheet->nextInFocusChain(); next != sheet && sheet->isAncestorOf(next);
             next = next->nextInFocusChain()) {
            if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(dialog)) {
                next->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    } else {
        dialog->layout()->addWidget(sheet);
    }
    if (!conversionDialog) {
        conversionDialog = dialog;
        dialog->open();
    }
}

void ContentView::answerConversion(QDialog *dialog, bool accepted)
{
    // The dialog's own answer (a button, or dismissing it) is given once, while it is the one
    // shown; the session's change then finds nothing left to close.
    runLogged("answering the conversion sheet", [&] {
        if (conversionDialog != dialog)
            return;
        conversionDialog.clear();
        shownConversion.reset();
        dialog->hide();
        dialog->deleteLater();
        session.finishConversion(accepted);
    });
}

QString ContentView::importNameFilter()
{
    // Only the types the import opens.
    QStringList patterns{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"),
                         QStringLiteral("*.heic"), QStringLiteral("*.tif"), QStringLiteral("*.tiff"),
                         QStringLiteral("*.webp"), QStringLiteral("*.svg"), QStringLiteral("*.svgz"),
                         QStringLiteral("*.psd"), QStringLiteral("*.psb")};
    patterns += RawImporter::globs();
    return QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

void ContentView::showImporter()
{
    if (!session.showsImporter) {
        QPointer<QFileDialog> open = importer;
        importer.clear();
        if (open)
            open->reject();
        return;
    }
    if (importer)
        return;
    auto *dialog = new QFileDialog(this, QString(), QString(), QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(importNameFilter());
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        runLogged("open images", [&] {
            if (importer != dialog)
                return;
            importer.clear();
            const QList<QUrl> urls = dialog->selectedUrls();
            session.setShowsImporter(false);
            if (result == QDialog::Accepted)
                session.importImages(urls, std::nullopt, {});
        });
    });
    importer = dialog;
    dialog->open();
}

void ContentView::showAlert(QPointer<QMessageBox> &alert, const QString &title,
                            const std::optional<QString> &text, const std::function<void()> &dismiss)
{
    if (!text) {
        QPointer<QMessageBox> open = alert;
        alert.clear();
        if (open)
            open->reject();
        return;
    }
    // Each alert's words go to the log as well, one line, so that a report can quote them.
    QString logged = *text;
    logged.replace(QStringLiteral("\n\n"), QStringLiteral(" | ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (alert) {
        if (alert->informativeText() != *text)
            qCInfo(lcApp).noquote() << "alert" << title << "now reads:" << logged;
        alert->setInformativeText(*text);
        return;
    }
    qCInfo(lcApp).noquote() << "alert" << title << "shown:" << logged;
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(title);
    box->setInformativeText(*text);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPointer<QMessageBox> *slot = &alert;
    connect(box, &QDialog::finished, this, [this, slot, box, dismiss] {
        runLogged("dismissing an alert", [&] {
            if (*slot != box)
                return;
            slot->clear();
            dismiss();
        });
    });
    alert = box;
    box->open();
}
