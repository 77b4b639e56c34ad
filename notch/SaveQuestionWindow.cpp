/*
 * Shows the save question's QML view in a standalone window, passing the view model under the name
 * vm. show() answers false once the view model is gone.
 */
#include "notch/SaveQuestionWindow.h"

#include "notch/NotchViewModel.h"

namespace {

const QUrl questionView(QStringLiteral("qrc:/qt/qml/Stowy/SaveQuestionWindow.qml"));

} // namespace

SaveQuestionWindow::SaveQuestionWindow(NotchViewModel *vm, QObject *parent)
    : QObject(parent)
    , m_vm(vm)
    , m_window(questionView, QStringLiteral("the question before saving"))
{
}

SaveQuestionWindow::~SaveQuestionWindow() = default;

bool SaveQuestionWindow::show()
{
    if (!m_vm)
        return false;
    return m_window.show({{QStringLiteral("vm"), QVariant::fromValue(m_vm.data())}});
}

void SaveQuestionWindow::hide()
{
    m_window.hide();
}
