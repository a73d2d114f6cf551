#pragma once

#include <QProxyStyle>

// The program's widget style: its base style unchanged, except that the standard icons it reads
// from image files are read when first drawn or measured rather than when asked for. Reading one
// loads every image format plugin of Qt and their libraries, which a tool bar would otherwise do
// while the window is built, before anything is on screen; the icons look the same.
class LazyIconStyle : public QProxyStyle
{
public:
    // Takes ownership of base.
    explicit LazyIconStyle(QStyle *base);

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // The base style's icon, made now (for the deferred icons).
    QIcon madeIcon(StandardPixmap which, const QStyleOption *option) const;
};
