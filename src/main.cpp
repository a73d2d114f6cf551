#include "app/CommandLineFiles.h"
#include "raster/Logging.h"
#include "app/widgets/KorvashTheme.h"
#include "app/widgets/ProjectWorkspace.h"
#include "app/widgets/ProjectWorkspaceView.h"
#include "app/widgets/SliderSnap.h"
#include "document/ToolDefaults.h"
#include "document/widgets/LiveMaskQuestionBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QUrl>

#include <optional>

int main(int argc, char **argv)
{
    qSetMessagePattern(QString::fromLatin1(kLogMessagePattern));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellanor"));
    // Before any session exists: the first tab's session reads its tool defaults when built.
    ToolDefaults::enable();
    QApplication::setApplicationVersion(QStringLiteral("1.4.9"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tavrisk.Vellanor"));
    LiveMaskQuestionBox::install();
    if (lcApp().isInfoEnabled()) {
        qCInfo(lcApp).noquote() << "Vellanor" << QApplication::applicationVersion() << "on Qt" << qVersion()
                                << "platform" << QGuiApplication::platformName();
    }

    KorvashTheme theme(KorvashTheme::defaultDirectory());
    SliderSnap::install();
    ProjectWorkspace workspace;

    ProjectWorkspaceView window(workspace);
    window.show();

    const QList<QUrl> files = commandLineFiles(QApplication::arguments());
    if (!files.isEmpty())
        workspace.receive(files, std::nullopt, std::nullopt, {});
    return app.exec();
}
