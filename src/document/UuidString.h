#pragma once

#include <QString>
#include <QUuid>

// The one text form of an id in project files, asset names, clipboard and drag payloads:
// 36 characters, upper case, without braces. Readers accept either case.
QString uuidString(const QUuid &id);
