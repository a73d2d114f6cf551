/*
 * Keeps tool preferences in QSettings behind a single process-wide flag. Getters fetch the value
 * as text and parse it strictly, falling back when it is missing or malformed; setters pass
 * through one helper that drops writes while the flag is off. Nothing here turns the flag off
 * again.
 */
#include "document/ToolDefaults.h"

#include "raster/Logging.h"

#include <QSettings>
#include <QVariant>

#include <atomic>

namespace {

std::atomic_bool enabled = false;

QString storedKey(const QString &key)
{
    return QStringLiteral("tool.") + key;
}

QString storedText(const QString &key)
{
    // A missing key yields an empty string, which the getters treat as not stored rather than as
    // malformed.
    return QSettings().value(storedKey(key)).toString();
}

void ignore(const QString &key, const QString &text)
{
    qCWarning(lcApp).noquote() << "ignoring the tool setting" << key << "of" << text;
}

void store(const QVariant &value, const QString &key)
{
    if (enabled)
        QSettings().setValue(storedKey(key), value);
}

} // namespace

void ToolDefaults::enable()
{
    enabled = true;
}

bool ToolDefaults::isEnabled()
{
    return enabled;
}

bool ToolDefaults::boolean(const QString &key, bool fallback)
{
    if (!enabled)
        return fallback;
    const QString text = storedText(key);
    // Only these exact lower-case words count, and they are what a stored bool turns into as text;
    // "1" or "True" is logged and gives the fallback.
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    if (!text.isEmpty())
        ignore(key, text);
    return fallback;
}

int ToolDefaults::integer(const QString &key, int fallback)
{
    if (!enabled)
        return fallback;
    const QString text = storedText(key);
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    // Base 10 is fixed, so "0x10" fails, as does a number too large for int; both are logged and
    // give the fallback.
    const int value = text.toInt(&ok, 10);
    if (ok)
        return value;
    ignore(key, text);
    return fallback;
}

QString ToolDefaults::text(const QString &key)
{
    // An empty result may mean disabled, missing or stored as empty; the caller cannot tell which.
    return enabled ? storedText(key) : QString();
}

void ToolDefaults::set(bool value, const QString &key)
{
    store(QVariant(value), key);
}

void ToolDefaults::set(int value, const QString &key)
{
    store(QVariant(value), key);
}

void ToolDefaults::set(const QString &value, const QString &key)
{
    store(QVariant(value), key);
}
