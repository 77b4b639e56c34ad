#include "notch/SaveQuestionWindow.h"

#include "common/Log.h"
#include "notch/NotchViewModel.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace {

const QUrl questionView(QStringLiteral("qrc:/qt/qml/Stowy/SaveQuestionWindow.qml"));

} // namespace

SaveQuestionWindow::SaveQuestionWindow(NotchViewModel *vm, QObject *parent)
    : QObject(parent)
    , m_vm(vm)
{
}

// The window belongs to the engine's objects; it goes before the engine does.
SaveQuestionWindow::~SaveQuestionWindow()
{
    delete m_window;
}

bool SaveQuestionWindow::show()
{
    if (!m_window && !create())
        return false;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    return true;
}

void SaveQuestionWindow::hide()
{
    if (m_window)
        m_window->hide();
}

bool SaveQuestionWindow::create()
{
    if (!m_vm)
        return false;
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get(), questionView);
    QObject *created = component.createWithInitialProperties(
        {{QStringLiteral("vm"), QVariant::fromValue(m_vm.data())}});
    auto *window = qobject_cast<QQuickWindow *>(created);
    if (!window) {
        delete created;
        stowyLog(QStringLiteral("cannot show the question before saving: ")
                 + component.errorString().trimmed());
        return false;
    }
    m_window = window;
    return true;
}
