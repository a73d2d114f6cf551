#pragma once

#include "document/CanvasGuide.h"
#include "document/ProjectLayerRecord.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// Everything "manifest.json" holds. The editor writes format "com.tavrisk.project", version 11
// and colour space "sRGB".
struct ProjectManifest
{
    // The result of the fast first read of a manifest.
    struct Header
    {
        QString format;
        qint64 version = 0;

        friend bool operator==(const Header &, const Header &) = default;
    };

    QString format;
    qint64 version = 0;
    QString colorSpace;
    std::optional<double> resolution; // dots per inch; empty reads as 72
    QUuid documentID;
    qint64 width = 0;
    qint64 height = 0;
    std::optional<QUuid> activeLayerID;
    std::vector<ProjectLayerRecord> layers; // bottom of the stack first
    std::optional<std::vector<CanvasGuide>> guides; // absent, not empty, without guides

    friend bool operator==(const ProjectManifest &, const ProjectManifest &) = default;

    // The manifest text: Qt's indented JSON with two spaces per level, ending in one line feed.
    // Does not fail while every enumeration member holds a value of its enumeration.
    QByteArray encoded() const;
    // The whole manifest; throws ProjectError (invalid project) for any malformation. Values are
    // not range-checked here.
    static ProjectManifest decoded(const QByteArray &text);
    // Only "format" and "version", so that a newer manifest still tells its version; throws
    // ProjectError (invalid project) when either cannot be read.
    static Header header(const QByteArray &text);

    // The start of a manifest rewritten from this one at a new size: the editor's format,
    // version and colour space, this one's resolution, document and active layer ids; no layers
    // and no guides.
    ProjectManifest rewritten(qint64 newWidth, qint64 newHeight) const;
};
