#pragma once

#include "common/StandaloneWindow.h"

#include <QObject>
#include <QPointer>

class NotchViewModel;

// The notch's question about files opened with the app, in a small window of its own: for where
// the notch is not shown (no XWayland, the notch turned off, no screen). It shows the view
// model's question and answers it; closing it is Cancel. Made on first use and kept, hidden.
class SaveQuestionWindow : public QObject
{
    Q_OBJECT

public:
    explicit SaveQuestionWindow(NotchViewModel *vm, QObject *parent = nullptr);
    ~SaveQuestionWindow() override;

    // Shows the window and brings it to the front; false when it cannot be made.
    bool show();
    void hide();

    // The window, once it has been made.
    QQuickWindow *window() const { return m_window.window(); }

private:
    QPointer<NotchViewModel> m_vm;
    StandaloneWindow m_window;
};
