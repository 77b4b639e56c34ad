/*
 * Builds a full notch stack for tests against a devserver: a browser-side client, auth, projects,
 * settings, the view model and the window controller. The constructor stops at the first step that
 * fails and records why in m_failure, so later members stay null. Helpers sign the app in through
 * the e-mailed code, insert projects as a separate owner through the REST endpoint, attach an
 * outbox, history and removal chain to the view model on request, and wait for the panel's size
 * and fades to settle. The destructor releases each object before anything it was built on, ending
 * with auth.
 */
#include "NotchFixture.h"

#include "accounts/AuthManager.h"
#include "notch/NotchPlacement.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "outbox/SaveHistory.h"
#include "outbox/SaveRemoval.h"
#include "projects/ProjectsStore.h"
#include "saving/StowyClient.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using TestSupport::awaitTask;

namespace {

// Depth-first search, checking a parent before its children, so the first match in that order
// wins; a null root gives null.
QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

bool isSettled(qreal opacity)
{
    // The comparison is exact: an opacity partway through an animation, such as 0.4, counts as
    // unsettled.
    return opacity == 0 || opacity == 1;
}

// Whether the item and every page under it have finished fading in or out.
bool fadesSettled(QQuickItem *root)
{
    if (!isSettled(root->opacity()))
        return false;
    // Only direct children are checked, not their own descendants.
    for (QQuickItem *child : root->childItems()) {
        if (!isSettled(child->opacity()))
            return false;
    }
    return true;
}

// The offscreen platform keeps a window's mask and stacking without applying them, and says so
// on every call; those lines are left out of the test's output.
QtMessageHandler forwardedMessages = nullptr;

void leaveOutOffscreenNotes(QtMsgType type, const QMessageLogContext &context,
                            const QString &message)
{
    // Matched by prefix, so each variant of the offscreen plugin's note is dropped while every
    // other message reaches the earlier handler.
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    forwardedMessages(type, context, message);
}

} // namespace

NotchFixture::NotchFixture()
{
    // Installed only once per process, so a later fixture cannot chain the filter to itself and
    // recurse.
    if (!forwardedMessages)
        forwardedMessages = qInstallMessageHandler(leaveOutOffscreenNotes);
    m_server = std::make_unique<DevServerTest::DevServerFixture>(
        [](DevServer::ServerOptions &options) { options.emailInterval = 0; });
    if (!m_server->isRunning()) {
        m_failure = QStringLiteral("devserver: ") + m_server->errorString();
        return;
    }
    m_browser = std::make_unique<DevServerTest::DevServerClient>(
        m_server->url(), m_server->publishableKey(), m_server->devSecret());
    m_network = std::make_unique<QNetworkAccessManager>();
    m_auth = std::make_unique<AuthManager>(
        m_network.get(),
        AuthManager::Settings{m_server->url(), m_server->publishableKey(),
                              QUrl(QStringLiteral("stowy://login-callback"))});
    // Auth startup has to finish before the client, stores and view model are built on it.
    awaitTask(m_auth->startupFinished());
    m_client = std::make_unique<StowyClient>(m_auth.get());
    m_projects = std::make_unique<ProjectsStore>(m_auth.get());
    // Settings and the autostart entry both live in the scratch folder, away from the user's own.
    m_settings = std::make_unique<SettingsStore>(
        std::make_unique<QSettings>(m_scratch.filePath(QStringLiteral("stowy.ini")),
                                    QSettings::IniFormat),
        LoginItem(m_scratch.filePath(QStringLiteral("autostart")),
                  QStringLiteral("/usr/bin/stowy")));
    m_vm = std::make_unique<NotchViewModel>(m_client.get(), m_auth.get());
    // The view model and the controller both count sign-in requests in the same counter.
    m_vm->setShowSignIn([this] { ++signInRequests; });
    m_controller = std::make_unique<NotchWindowController>(m_vm.get(), m_auth.get(),
                                                           m_settings.get(), m_projects.get());
    m_controller->setShowSignIn([this] { ++signInRequests; });
    m_controller->setShowMenu([this](const QPoint &position) {
        ++menuRequests;
        menuPosition = position;
    });
    m_controller->start();
    if (!m_controller->panel()) {
        m_failure = QStringLiteral("the panel was not built");
        return;
    }
    // Shown on the next pass of the event loop.
    if (!QTest::qWaitFor([this] { return m_controller->panel()->isVisible(); })
        || !QTest::qWaitForWindowExposed(m_controller->panel()))
        m_failure = QStringLiteral("the panel did not show");
}

NotchFixture::~NotchFixture()
{
    // The controller goes first because it was built on the view model, auth, settings and
    // projects; auth goes last because the others all use it.
    m_controller.reset();
    m_vm.reset();
    m_removal.reset();
    m_history.reset();
    m_outbox.reset();
    m_settings.reset();
    m_projects.reset();
    m_client.reset();
    m_auth.reset();
}

QString NotchFixture::signIn(const QString &email)
{
    // The code is read from the devserver's latest mail for that address; an empty return means
    // success, otherwise it is the reason.
    awaitTask(m_auth->sendSignInLink(email));
    const std::optional<DevServer::Mail> mail = m_server->latestMail(email);
    if (!mail)
        return QStringLiteral("no sign-in e-mail: ") + m_auth->lastErrorText();
    // The spy exists before verify runs, so a projectsChanged emitted during verification is still
    // counted.
    QSignalSpy projectsLoaded(m_projects.get(), &ProjectsStore::projectsChanged);
    awaitTask(m_auth->verify(email, mail->code));
    if (!m_auth->session())
        return QStringLiteral("no session: ") + m_auth->lastErrorText();
    if (!QTest::qWaitFor([&] { return !projectsLoaded.isEmpty() && !m_projects->loading(); }))
        return QStringLiteral("the projects did not load");
    return QString();
}

QString NotchFixture::addProject(const QString &title, const QJsonObject &fields,
                                 const QString &email)
{
    // The owner is reused for the same e-mail address; a different address signs in again through
    // the browser client, not through m_auth.
    if (!m_projectOwner || m_projectOwner->email != email) {
        QString failure;
        m_projectOwner = DevServerTest::signInByCode(*m_browser, email, &failure);
        if (!m_projectOwner)
            return QString();
    }
    // Positions grow by one per call for the fixture's life, so the first project gets 0 and the
    // next gets 1.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject row{{"id", id},
                    {"title", title},
                    {"owner_id", m_projectOwner->id},
                    {"position", m_projectPosition++}};
    // The given fields override the defaults; a "position" in them replaces the counter's value,
    // yet the counter still advances.
    for (auto field = fields.begin(); field != fields.end(); ++field)
        row.insert(field.key(), field.value());
    const QByteArray previousBearer = m_browser->bearer();
    m_browser->setBearer(m_projectOwner->accessToken);
    const DevServerTest::HttpReply reply
        = m_browser->post(QStringLiteral("/rest/v1/projects"), row);
    // The previous bearer is restored, so later browser requests keep their own identity.
    m_browser->setBearer(previousBearer);
    // Only a 201 reply yields the id; any other status, like a failed owner sign-in, yields an
    // empty string.
    return reply.status == 201 ? id : QString();
}

void NotchFixture::saveThroughOutbox()
{
    m_outbox
        = std::make_unique<Outbox>(m_client.get(), m_auth.get(),
                                   OutboxStore::open(m_scratch.filePath(QStringLiteral("outbox"))));
    m_history = std::make_unique<SaveHistory>(m_outbox.get());
    m_removal = std::make_unique<SaveRemoval>(m_history.get(), m_outbox.get(), m_auth.get());
    m_vm->setOutbox(m_outbox.get());
    m_vm->setRemoval(m_removal.get());
}

void NotchFixture::pin(const QStringList &ids)
{
    // The projects are loaded before the pinned ids are stored.
    awaitTask(m_projects->load());
    m_settings->setPinnedProjectIds(ids);
}

QJsonArray NotchFixture::savedItems()
{
    return m_browser->get(QStringLiteral("/dev/items")).array();
}

QQuickWindow *NotchFixture::panel() const
{
    return m_controller ? m_controller->panel() : nullptr;
}

QQuickItem *NotchFixture::rootView() const
{
    return m_controller ? m_controller->rootView() : nullptr;
}

QQuickItem *NotchFixture::item(const QString &objectName) const
{
    return findItem(rootView(), objectName);
}

QPoint NotchFixture::centreOf(const QQuickItem *item)
{
    // The centre is in scene coordinates: a 100 by 40 item at scene (10, 20) gives (60, 40).
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

bool NotchFixture::waitUntilSettled()
{
    QQuickItem *body = item(QStringLiteral("notchBody"));
    QQuickItem *content = item(QStringLiteral("expandedContent"));
    if (!body || !content)
        return false;
    // The target is worked out again on each poll, because expansion can change while waiting; a
    // timeout or a missing item gives false.
    return QTest::qWaitFor([&] {
        const QSizeF target = m_vm->isExpanded()
            ? QSizeF(NotchPlacement::expandedWidth, NotchPlacement::expandedHeight)
            : m_vm->compactSize();
        return body->size() == target && fadesSettled(content);
    });
}
