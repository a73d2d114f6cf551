#include "widgets/LazyIconStyle.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

#include <memory>
#include <optional>

namespace {

// An icon made by the style on first use. Kept as the base style's icon once made; should the
// style be gone by then, the icon is empty.
class LazyIconEngine : public QIconEngine
{
public:
    LazyIconEngine(const LazyIconStyle *style, QStyle::StandardPixmap which, const QStyleOption *option)
        : style(const_cast<LazyIconStyle *>(style))
        , which(which)
    {
        if (option) {
            this->option = *option;
            this->option->styleObject = nullptr; // may be gone by then; icons never read it
        }
    }

    // As the style's icon engines paint (file and theme icons alike): the pixmap for the rectangle
    // in device pixels, drawn into it. Handing the rectangle to the made icon would align it twice.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice *device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    // Sizes here are device pixels, as the made icon's engine takes them: asked at a ratio of 1, the
    // made icon scales nothing again.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return made().pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return made().pixmap(size, 1.0, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return made().availableSizes(mode, state);
    }
    QString iconName() override { return made().name(); }
    bool isNull() override { return made().isNull(); }
    QString key() const override { return QStringLiteral("LazyIconEngine"); }
    QIconEngine *clone() const override { return new LazyIconEngine(*this); }

private:
    const QIcon &made()
    {
        if (!icon)
            icon = style ? style->madeIcon(which, option ? &*option : nullptr) : QIcon();
        return *icon;
    }

    QPointer<LazyIconStyle> style;
    QStyle::StandardPixmap which;
    std::optional<QStyleOption> option; // its direction picks the icon
    std::optional<QIcon> icon;
};

} // namespace

LazyIconStyle::LazyIconStyle(QStyle *base)
    : QProxyStyle(base)
{
}

QIcon LazyIconStyle::standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const
{
    // The tool bar's extension buttons ask for theirs when the tool bar is made, and show it only
    // when the tool bar overflows.
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
        return QIcon(new LazyIconEngine(this, which, option));
    return QProxyStyle::standardIcon(which, option, widget);
}

QIcon LazyIconStyle::madeIcon(StandardPixmap which, const QStyleOption *option) const
{
    return QProxyStyle::standardIcon(which, option, nullptr);
}
