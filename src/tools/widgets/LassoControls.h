#pragma once

#include "tools/WandSettings.h"
#include "widgets/ToolHeaderBar.h"

#include <QString>

#include <functional>
#include <vector>

class EditorSession;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class SelectionAmountField;

// The bar of the marquee, lasso and wand tools: the current tool's kinds, the selection modes,
// the wand's or the object selection's settings, Anti-alias, Expand, Contract and Feather with
// their amounts, and Deselect. It mirrors the session on every change and turns each action into
// one session call; it keeps no settings of its own.
class LassoControls : public ToolHeaderBar
{
    Q_OBJECT

public:
    LassoControls(EditorSession &session, QWidget *parent);

    // Mirrors the session: which controls show, which are checked and enabled, the amounts.
    void synchronize();

    // A checkable, focus-less tool button in the control font, in group, running action on click.
    QToolButton *choice(QButtonGroup *group, const QString &objectName, const QString &text, const QString &toolTip,
                        std::function<void()> action);
    // Copies the wand settings, applies edit and hands the copy to the session.
    void changeWand(const std::function<void(WandSettings &)> &edit);
    // The same for the object selection settings.
    void changeObject(const std::function<void(ObjectSelectionSettings &)> &edit);

private:
    SelectionAmountField *field(const QString &objectName, int minimum, int maximum, std::function<double()> getter,
                                std::function<void(double)> setter);
    // Makes label a drag handle for field over minimum..maximum, writing through setter.
    void scrub(QLabel *label, SelectionAmountField *field, int minimum, int maximum, std::function<double()> getter,
               std::function<void(double)> setter);

    EditorSession &m_session;
    QToolButton *m_rectangle = nullptr;
    QToolButton *m_ellipse = nullptr;
    QToolButton *m_wandMode = nullptr;
    QToolButton *m_objectMode = nullptr;
    QToolButton *m_freehand = nullptr;
    QToolButton *m_polygonal = nullptr;
    QToolButton *m_modeNew = nullptr;
    QToolButton *m_modeAdd = nullptr;
    QToolButton *m_modeSubtract = nullptr;
    QLabel *m_toleranceLabel = nullptr;
    SelectionAmountField *m_tolerance = nullptr;
    QComboBox *m_sampleSize = nullptr;
    QToolButton *m_wandThisLayer = nullptr;
    QToolButton *m_wandAllLayers = nullptr;
    QCheckBox *m_contiguous = nullptr;
    QToolButton *m_objectThisLayer = nullptr;
    QToolButton *m_objectAllLayers = nullptr;
    QLabel *m_edgeLabel = nullptr;
    SelectionAmountField *m_edge = nullptr;
    QLabel *m_edgeUnit = nullptr;
    QCheckBox *m_antialiased = nullptr;
    QPushButton *m_expand = nullptr;
    SelectionAmountField *m_expandAmount = nullptr;
    QLabel *m_expandUnit = nullptr;
    QPushButton *m_contract = nullptr;
    SelectionAmountField *m_contractAmount = nullptr;
    QLabel *m_contractUnit = nullptr;
    QPushButton *m_feather = nullptr;
    SelectionAmountField *m_featherAmount = nullptr;
    QLabel *m_emptySelection = nullptr;
    QPushButton *m_deselect = nullptr;
};
