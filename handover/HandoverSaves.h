#pragma once

#include "handover/HandoverMessage.h"
#include "notch/DroppedItem.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class AuthManager;
class NotchViewModel;
class ProjectsStore;
class QMimeData;

// Saves what reaches the running app from outside the notch: `stowy save`, files opened with
// the app, and the clipboard. They go through the notch's save run, with the checks, the outbox
// and the outcome of a drop, and the notch shows the run as it shows a drop's. Files opened with
// the app wait for the user's answer to the notch's question first.
class HandoverSaves : public QObject
{
    Q_OBJECT

public:
    HandoverSaves(NotchViewModel *notch, AuthManager *auth, ProjectsStore *projects,
                  QObject *parent = nullptr);

    // Saves what request names and answers reply, when given, once with how each item ended or
    // why none was tried; progress hears, at most a few times a second, how far the file being
    // sent has got. A run cut short by the app's end is not answered.
    void save(const Handover::SaveRequest &request, const Handover::Reply &reply,
              const Handover::ProgressReport &progress = {});
    // Stops the save run under way, as the notch's cancel control does.
    void cancel();
    // Saves what the clipboard holds (the tray's "Save clipboard").
    void saveClipboard();

    // What the clipboard's contents give to save: the copied files, else the copied links, else
    // a copied picture, else the first link in copied text.
    static QList<DroppedItem> clipboardItems(const QMimeData *contents);

private:
    QCoro::Task<> run(Handover::SaveRequest request, Handover::Reply reply,
                      Handover::ProgressReport progress);

    QPointer<NotchViewModel> m_notch;
    QPointer<AuthManager> m_auth;
    QPointer<ProjectsStore> m_projects;
};
