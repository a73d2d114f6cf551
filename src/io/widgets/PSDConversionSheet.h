#pragma once

#include "io/PSDConversionRequest.h"

#include <QWidget>

#include <functional>

// The conversion sheet of a Photoshop import: while the file is read, a busy line; then the
// list of what will be converted, grouped by note: each note once as a heading, in the order of
// its first entry, over the names of the layers it was given for. The list is one item view, so
// a file of thousands of notes opens as fast as one of a few. Built once from a
// request and never changed: a new request means a new sheet. The answer leaves through the
// callback, true for the confirming button and false for Cancel; the sheet keeps no reference to
// the request or to the session. GUI thread only.
class PSDConversionSheet : public QWidget
{
    Q_OBJECT

public:
    PSDConversionSheet(const PSDConversionRequest &request, std::function<void(bool)> answer,
                       QWidget *parent = nullptr);
};
