/*
 * Runs a modal message box and maps the clicked button to a choice by comparing button pointers.
 * install stores ask in the session's static hook, so the session can put the question without
 * building widgets itself.
 */
#include "document/widgets/LiveMaskQuestionBox.h"

#include <QMessageBox>
#include <QPushButton>

EditorSession::LiveMaskChoice LiveMaskQuestionBox::ask(const QString &text, const QString &informativeText)
{
    QMessageBox box(QMessageBox::Warning, QString(), text);
    box.setInformativeText(informativeText);
    QPushButton *bake = box.addButton(QStringLiteral("Bake and Delete"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *removeLinks = box.addButton(QStringLiteral("Remove Links and Delete"),
                                             QMessageBox::DestructiveRole);
    box.exec();
    if (box.clickedButton() == bake)
        return EditorSession::LiveMaskChoice::bakeAndDelete;
    if (box.clickedButton() == removeLinks)
        return EditorSession::LiveMaskChoice::removeLinksAndDelete;
    // Cancel, Escape and closing the window end here, as none of them yields either pointer tested
    // above.
    return EditorSession::LiveMaskChoice::cancel;
}

void LiveMaskQuestionBox::install()
{
    EditorSession::liveMaskQuestion = &LiveMaskQuestionBox::ask;
}
