#pragma once

#include "filters/FilterEdit.h"
#include "panels/PanelFixtures.h"
#include "session/EditorSession.h"

#include <QThreadPool>

#include <functional>

// A session on one 64 × 64 layer, with a Camera Raw edit open on it unless asked otherwise;
// reads and writes the edit's settings and panel state as the panel's pages do.
struct CameraRawFixture
{
    EditorSession session;

    explicit CameraRawFixture(bool withEdit = true)
    {
        using namespace PanelFixtures;
        open(session, {pixels(QStringLiteral("A"), 64, 64)}, std::nullopt, 64, 64);
        session.setActiveLayerID(idOf(session, QStringLiteral("A")));
        if (withEdit)
            session.beginFilter(FilterKind::cameraRaw, false);
    }
    ~CameraRawFixture()
    {
        session.cancelFilter();
        QThreadPool::globalInstance()->waitForDone();
        PanelFixtures::settle();
    }
    CameraRawSettings raw() const
    {
        return session.filterEdit ? session.filterEdit->settings.cameraRaw : CameraRawSettings();
    }
    CameraRawPanel panel() const { return session.filterEdit->cameraRawPanel; }
    void setPanel(const std::function<void(CameraRawPanel &)> &change)
    {
        CameraRawPanel p = panel();
        change(p);
        session.setCameraRawPanel(p);
    }
    void setRaw(const std::function<void(CameraRawSettings &)> &change)
    {
        FilterSettings s = session.filterEdit->settings;
        change(s.cameraRaw);
        session.updateFilter(s, true);
    }
};
