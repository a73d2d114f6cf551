#include "app/CommandLineFiles.h"
#include "raster/Logging.h"
#include "app/widgets/BlockedWindowClose.h"
#include "app/widgets/InputRouting.h"
#include "app/widgets/KorvashTheme.h"
#include "app/widgets/ProjectWorkspace.h"
#include "app/widgets/ProjectWorkspaceView.h"
#include "app/widgets/SliderSnap.h"
#include "document/ToolDefaults.h"
#include "document/widgets/LiveMaskQuestionBox.h"
#include "io/FileStamp.h"
#include "raster/RenderStop.h"
#include "session/ImportPreviewAhead.h"
#include "widgets/BackingStoreWarmup.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <optional>

int main(int argc, char **argv)
{
    // A photo named alone on the command line: its quick look decodes while Qt starts and the
    // window is built, sized for the window at one device pixel per point.
    if (argc == 2 && argv[1][0] != '-') {
        const QList<QUrl> named = commandLineFiles({QString::fromLocal8Bit(argv[0]), QString::fromLocal8Bit(argv[1])});
        if (named.first().isLocalFile())
            ImportPreviewAhead::start(named.first().toLocalFile(), ProjectWorkspaceView::openingSize);
    }
    qSetMessagePattern(QString::fromLatin1(kLogMessagePattern));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellanor"));
    // Before any session exists: the first tab's session reads its tool defaults when built.
    ToolDefaults::enable();
    QApplication::setApplicationVersion(QStringLiteral("1.4.9"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tavrisk.Vellanor"));
    LiveMaskQuestionBox::install();
    const QList<QUrl> files = commandLineFiles(QApplication::arguments());
    // On a screen of more than one device pixel per point the quick look begun above is too
    // small: it begins again at the screen's scale.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (files.size() == 1 && files.first().isLocalFile() && screen && screen->devicePixelRatio() > 1) {
        const QSize window = ProjectWorkspaceView::openingSize.boundedTo(screen->availableSize());
        ImportPreviewAhead::start(files.first().toLocalFile(), window * screen->devicePixelRatio());
    }
    if (lcApp().isInfoEnabled()) {
        qCInfo(lcApp).noquote() << "Vellanor" << QApplication::applicationVersion() << "on Qt" << qVersion()
                                << "platform" << QGuiApplication::platformName();
    }

    // For the paths that drive the program from outside: every read of an outside file holds,
    // once the file is open, while the file named here exists, so that a close or a Cancel
    // lands during the read on any machine. Unset, nothing changes.
    if (const QString holdWhile = qEnvironmentVariable("VELLANOR_TEST_HOLD_READS"); !holdWhile.isEmpty()) {
        StableRead::setOpenedHookForTests([holdWhile] {
            while (QFileInfo::exists(holdWhile)) {
                RenderStop::check();
                QThread::msleep(20);
            }
        });
    }

    KorvashTheme theme(KorvashTheme::defaultDirectory());
    SliderSnap::install();
    InputRouting::install();
    BlockedWindowClose::install();
    int code = 0;
    {
        ProjectWorkspace workspace;
        ProjectWorkspaceView window(workspace);
        window.show();
        warmBackingStore(window);

        if (!files.isEmpty())
            workspace.receive(files, std::nullopt, std::nullopt, {});
        code = app.exec();
    }
    // The window closed once every project was saved or discarded. A read given up then may still
    // be unwinding on the pool; its job holds only its own copies, so the process ends without
    // waiting for it (the application's destructor would).
    if (QThreadPool::globalInstance()->activeThreadCount() > 0) {
        qCInfo(lcApp) << "quitting without waiting for the background work given up";
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
