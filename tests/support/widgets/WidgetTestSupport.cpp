// The widget tests' shared precompiled header is built with this library; it holds no code yet.
#include <QApplication>
