#include "accounts/AuthManager.h"
#include "notch/NotchViewModel.h"
#include "outbox/HistoryStore.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "outbox/SaveHistory.h"
#include "outbox/SaveRemoval.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"
#include "support/DevServerSaving.h"
#include "support/Pictures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>

using namespace TestSupport;
using namespace DevServerTest;

namespace {

const QString recipeLink = QStringLiteral("https://example.com/recipe");

QStringList itemIdsOf(const QJsonArray &items)
{
    QStringList ids;
    for (const QJsonValue &item : items)
        ids.append(item.toObject().value(QStringLiteral("id")).toString());
    return ids;
}

} // namespace

// The history of recent saves and taking saves back, end to end against stowy-devserver.
class SaveHistoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void undoTakesBackWhatTheDropSaved();
    void undoWhileItemsWaitDiscardsThem();
    void undoIsOfferedOnlyWithItsOutcome();
    void undoOfARepeatedLinkTakesOnlyItsOwnItem();
    void undoLeavesTheWebApplicationsItemOfTheLink();
    void waitingLinkIsFiledWhereItWasDropped();
    void removalOfWhatIsGoneAlreadyCountsAsRemoved();
    void removalThatCannotReachTheBackendWaitsAndRetries();
    void historySurvivesRestartAndIsPerUser();
    void historyKeepsEachUsersNewest();

private:
    QString makePicture(const QString &name);
    // Drops items on the notch (on projectId's chip when given) and waits for the run's end.
    bool drop(const QList<DroppedItem> &items, const std::optional<QString> &projectId);
    QList<SaveRecord> recent() const { return m_saving->history->recent(20); }
    // The files under the signed-in user's folder of the bucket "uploads".
    QStringList objectsOnServer() const;
    // The signed-in user's filings, as the web app reads them.
    QJsonArray filingsOnServer() const;

    std::unique_ptr<DevServerSaving> m_saving;
};

void SaveHistoryTest::init()
{
    m_saving = std::make_unique<DevServerSaving>();
    QVERIFY2(m_saving->server->isRunning(), qPrintable(m_saving->server->errorString()));
    QVERIFY(m_saving->outbox->keepsOnDisk());
    QVERIFY(m_saving->history->isKept());
    QVERIFY(m_saving->signIn());
}

void SaveHistoryTest::cleanup()
{
    m_saving.reset();
}

QString SaveHistoryTest::makePicture(const QString &name)
{
    return writeSmallPng(m_saving->dir->filePath(name), Qt::darkCyan);
}

bool SaveHistoryTest::drop(const QList<DroppedItem> &items, const std::optional<QString> &projectId)
{
    QSignalSpy finished(m_saving->vm.get(), &NotchViewModel::saveRunFinished);
    return m_saving->vm->handleDrop(items, projectId) && finished.wait(30000);
}

QStringList SaveHistoryTest::objectsOnServer() const
{
    const QString userId = m_saving->auth->session()->user.id;
    QDir folder(m_saving->server->dataDir() + QStringLiteral("/objects/uploads/") + userId);
    return folder.entryList(QDir::Files);
}

QJsonArray SaveHistoryTest::filingsOnServer() const
{
    DevServerClient browser(m_saving->server->url(), m_saving->server->publishableKey(),
                            m_saving->server->devSecret());
    browser.setBearer(m_saving->auth->session()->access_token.toUtf8());
    return browser.get(QStringLiteral("/rest/v1/project_items")).array();
}

// A picture and a link dropped on a project's chip, then "Undo": no object, no item and no
// filing are left, and another user's item of the same link is untouched.
void SaveHistoryTest::undoTakesBackWhatTheDropSaved()
{
    DevServerClient bobsBrowser(m_saving->server->url(), m_saving->server->publishableKey(),
                                m_saving->server->devSecret());
    const auto bob = signInByCode(bobsBrowser, QStringLiteral("bob@example.com"));
    QVERIFY(bob);
    bobsBrowser.setBearer(bob->accessToken);
    const QString bobsItem = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QCOMPARE(bobsBrowser
                 .post(QStringLiteral("/rest/v1/items"),
                       {{QStringLiteral("id"), bobsItem},
                        {QStringLiteral("user_id"), bob->id},
                        {QStringLiteral("kind"), QStringLiteral("link")},
                        {QStringLiteral("url"), recipeLink},
                        {QStringLiteral("canonical_url"), recipeLink}})
                 .status,
             201);

    const QString project = m_saving->addProject(QStringLiteral("Recipes"));
    QVERIFY(!project.isEmpty());
    QVERIFY(drop({DroppedFile{QUrl::fromLocalFile(makePicture(QStringLiteral("Cake.png")))},
                  DroppedWebURL{recipeLink}},
                 project));
    QCOMPARE(m_saving->vm->phase().message(), QStringLiteral("Saved 2 to stowy"));
    QCOMPARE(m_saving->itemsOnServer().size(), 3);
    QCOMPARE(filingsOnServer().size(), 2);
    QCOMPARE(objectsOnServer().size(), 1);
    QVERIFY(m_saving->vm->canUndo());

    m_saving->vm->undo();
    QVERIFY(!m_saving->vm->canUndo());
    QTRY_COMPARE_WITH_TIMEOUT(m_saving->vm->phase().message(), QStringLiteral("Removed"), 20000);
    QCOMPARE(m_saving->vm->phase().kind(), Phase::Kind::Success);

    QCOMPARE(itemIdsOf(m_saving->itemsOnServer()), QStringList{bobsItem});
    QCOMPARE(filingsOnServer().size(), 0);
    QVERIFY(objectsOnServer().isEmpty());
    const QList<SaveRecord> records = recent();
    QCOMPARE(records.size(), 2);
    for (const SaveRecord &record : records) {
        QCOMPARE(record.outcome, SaveRecord::Outcome::Removed);
        QCOMPARE(record.projectId.value_or(QString()), project);
        QVERIFY(!record.itemId.isEmpty());
    }
    // Newest first: the link came after the picture.
    QCOMPARE(records.at(0).kind, OutboxEntry::Kind::Link);
    QCOMPARE(records.at(1).name, QStringLiteral("Cake.png"));
}

// Undo while the drop's items still wait in the outbox: they are discarded and never sent.
void SaveHistoryTest::undoWhileItemsWaitDiscardsThem()
{
    m_saving->server->stop();
    QVERIFY(drop({DroppedFile{QUrl::fromLocalFile(makePicture(QStringLiteral("Dog.png")))},
                  DroppedWebURL{recipeLink}},
                 std::nullopt));
    QCOMPARE(m_saving->vm->phase().kind(), Phase::Kind::Waiting);
    QCOMPARE(m_saving->outbox->waitingCount(), 2);
    QVERIFY(m_saving->vm->canUndo());

    m_saving->vm->undo();
    QTRY_COMPARE_WITH_TIMEOUT(m_saving->vm->phase().message(), QStringLiteral("Removed"), 20000);
    QCOMPARE(m_saving->outbox->waitingCount(), 0);
    for (const SaveRecord &record : recent())
        QCOMPARE(record.outcome, SaveRecord::Outcome::Cancelled);

    QVERIFY(m_saving->server->restart());
    m_saving->outbox->retryNow();
    QTest::qWait(200);
    QCOMPARE(m_saving->itemsOnServer().size(), 0);
    QVERIFY(objectsOnServer().isEmpty());
}

// The offer lasts while the outcome shows, and no longer than the undo window even while the
// pointer keeps the card open; the next drag ends it.
void SaveHistoryTest::undoIsOfferedOnlyWithItsOutcome()
{
    NotchViewModel &vm = *m_saving->vm;
    vm.setIsHovering(true);
    QVERIFY(drop({DroppedFile{QUrl::fromLocalFile(makePicture(QStringLiteral("Bee.png")))}},
                 std::nullopt));
    QVERIFY(vm.canUndo());
    QSignalSpy offer(&vm, &NotchViewModel::canUndoChanged);
    QVERIFY(offer.wait(int(NotchViewModel::undoWindow.count()) + 2000));
    QVERIFY(!vm.canUndo());
    // The card still shows: the pointer is on it.
    QCOMPARE(vm.phase().kind(), Phase::Kind::Success);
    vm.undo();
    QCOMPARE(vm.phase().kind(), Phase::Kind::Success);
    QCOMPARE(m_saving->itemsOnServer().size(), 1);

    QVERIFY(drop({DroppedFile{QUrl::fromLocalFile(makePicture(QStringLiteral("Ant.png")))}},
                 std::nullopt));
    QVERIFY(vm.canUndo());
    vm.setIsTargeted(true);
    QVERIFY(!vm.canUndo());
}

// The same link dropped twice makes two items; undoing the second drop leaves the first's.
void SaveHistoryTest::undoOfARepeatedLinkTakesOnlyItsOwnItem()
{
    QVERIFY(drop({DroppedWebURL{recipeLink}}, std::nullopt));
    const QStringList first = itemIdsOf(m_saving->itemsOnServer());
    QCOMPARE(first.size(), 1);
    m_saving->server->clock().advance(1);
    QVERIFY(drop({DroppedWebURL{recipeLink}}, std::nullopt));
    QCOMPARE(m_saving->itemsOnServer().size(), 2);

    m_saving->vm->undo();
    QTRY_COMPARE_WITH_TIMEOUT(m_saving->vm->phase().message(), QStringLiteral("Removed"), 20000);
    QCOMPARE(itemIdsOf(m_saving->itemsOnServer()), first);
    QCOMPARE(recent().at(1).outcome, SaveRecord::Outcome::Saved);
}

// The web application saved the same link 20 seconds before it was dropped: undo removes the
// drop's own item (the one the save procedure answered), never the web application's.
void SaveHistoryTest::undoLeavesTheWebApplicationsItemOfTheLink()
{
    DevServerClient webApp(m_saving->server->url(), m_saving->server->publishableKey());
    webApp.setBearer(m_saving->auth->session()->access_token.toUtf8());
    QCOMPARE(webApp
                 .post(QStringLiteral("/rest/v1/rpc/save_item"),
                       {{QStringLiteral("p_url"), recipeLink},
                        {QStringLiteral("p_canonical_url"), recipeLink},
                        {QStringLiteral("p_platform"), QStringLiteral("web")},
                        {QStringLiteral("p_text"), QString()}})
                 .status,
             200);
    const QStringList webAppsItem = itemIdsOf(m_saving->itemsOnServer());
    QCOMPARE(webAppsItem.size(), 1);
    m_saving->server->clock().advance(20);

    QVERIFY(drop({DroppedWebURL{recipeLink}}, std::nullopt));
    QCOMPARE(m_saving->itemsOnServer().size(), 2);
    QVERIFY(!webAppsItem.contains(recent().at(0).itemId));
    m_saving->vm->undo();
    QTRY_COMPARE_WITH_TIMEOUT(m_saving->vm->phase().message(), QStringLiteral("Removed"), 20000);
    QCOMPARE(itemIdsOf(m_saving->itemsOnServer()), webAppsItem);
}

// A link that waits after its drop on one chip, then dropped again on another chip and saved
// there first: once sent, the waiting one is filed where it was dropped too, and not taken for
// done because the other drop's item exists.
void SaveHistoryTest::waitingLinkIsFiledWhereItWasDropped()
{
    const QString trips = m_saving->addProject(QStringLiteral("Trips"));
    const QString food = m_saving->addProject(QStringLiteral("Food"));
    QVERIFY(!trips.isEmpty() && !food.isEmpty());
    m_saving->server->stop();
    QVERIFY(drop({DroppedWebURL{recipeLink}}, trips));
    QCOMPARE(m_saving->outbox->waitingCount(), 1);

    QVERIFY(m_saving->server->restart());
    QVERIFY(drop({DroppedWebURL{recipeLink}}, food));
    QCOMPARE(m_saving->vm->phase().kind(), Phase::Kind::Success);
    QSignalSpy settled(m_saving->outbox.get(), &Outbox::waitingItemsSettled);
    m_saving->outbox->retryNow();
    QVERIFY(settled.wait(20000));
    QCOMPARE(settled.at(0).at(0).toInt(), 1);

    QStringList filedInto;
    for (const QJsonValue &filing : filingsOnServer())
        filedInto.append(filing.toObject().value(QStringLiteral("project_id")).toString());
    filedInto.sort();
    QStringList expected{trips, food};
    expected.sort();
    QCOMPARE(filedInto, expected);
    QCOMPARE(m_saving->itemsOnServer().size(), 2);
    const QList<SaveRecord> records = recent();
    QCOMPARE(records.size(), 2);
    QVERIFY(!records.at(0).itemId.isEmpty() && !records.at(1).itemId.isEmpty());
    QVERIFY(records.at(0).itemId != records.at(1).itemId);
}

// Items deleted in the web application meanwhile: their removal finds nothing and succeeds.
void SaveHistoryTest::removalOfWhatIsGoneAlreadyCountsAsRemoved()
{
    QVERIFY(drop({DroppedFile{QUrl::fromLocalFile(makePicture(QStringLiteral("Fox.png")))},
                  DroppedWebURL{recipeLink}},
                 std::nullopt));
    const QList<SaveRecord> records = recent();
    QCOMPARE(records.size(), 2);

    DevServerClient browser(m_saving->server->url(), m_saving->server->publishableKey(),
                            m_saving->server->devSecret());
    browser.setBearer(m_saving->auth->session()->access_token.toUtf8());
    for (const QString &id : itemIdsOf(m_saving->itemsOnServer()))
        QCOMPARE(browser.send("DELETE", QStringLiteral("/rest/v1/items?id=eq.") + id).status, 204);
    const QString picturePath = records.at(1).objectPath;
    QCOMPARE(
        browser.send("DELETE", QStringLiteral("/storage/v1/object/uploads/") + picturePath).status,
        200);

    auto removing = awaitTask(m_saving->removal->remove({records.at(0).id, records.at(1).id}));
    QVERIFY2(removing.succeeded(), qPrintable(removing.summary()));
    QCOMPARE(removing.value().removed, 2);
    QCOMPARE(removing.value().failed, 0);
    QCOMPARE(removing.value().waiting, 0);
    for (const SaveRecord &record : recent())
        QCOMPARE(record.outcome, SaveRecord::Outcome::Removed);
}

// A removal that meets no backend waits, keeps its save, and goes once it can.
void SaveHistoryTest::removalThatCannotReachTheBackendWaitsAndRetries()
{
    QVERIFY(drop({DroppedFile{QUrl::fromLocalFile(makePicture(QStringLiteral("Owl.png")))}},
                 std::nullopt));
    const qint64 id = recent().at(0).id;
    m_saving->server->stop();

    auto first = awaitTask(m_saving->removal->remove({id}));
    QVERIFY2(first.succeeded(), qPrintable(first.summary()));
    QCOMPARE(first.value().waiting, 1);
    QVERIFY(!first.value().reason.isEmpty());
    QCOMPARE(recent().at(0).outcome, SaveRecord::Outcome::Removing);
    QCOMPARE(recent().at(0).removalAttempts, 1);

    QVERIFY(m_saving->server->restart());
    m_saving->removal->retryWaiting();
    QTRY_COMPARE_WITH_TIMEOUT(recent().at(0).outcome, SaveRecord::Outcome::Removed, 20000);
    QCOMPARE(m_saving->itemsOnServer().size(), 0);
    QVERIFY(objectsOnServer().isEmpty());
}

// The history is read back after the app quits, and each user sees only their own saves.
void SaveHistoryTest::historySurvivesRestartAndIsPerUser()
{
    QVERIFY(drop({DroppedFile{QUrl::fromLocalFile(makePicture(QStringLiteral("Elk.png")))}},
                 std::nullopt));
    const SaveRecord saved = recent().value(0);
    QCOMPARE(saved.outcome, SaveRecord::Outcome::Saved);

    // The app quits and starts again on the same folder.
    m_saving->vm->setRemoval(nullptr);
    m_saving->vm->setOutbox(nullptr);
    m_saving->removal.reset();
    m_saving->history.reset();
    m_saving->outbox.reset();
    const QString folder = m_saving->dir->filePath(QStringLiteral("stowy"));
    m_saving->outbox = std::make_unique<Outbox>(m_saving->client.get(), m_saving->auth.get(),
                                                OutboxStore::open(folder));
    m_saving->history = std::make_unique<SaveHistory>(m_saving->outbox.get());

    const QList<SaveRecord> again = recent();
    QCOMPARE(again.size(), 1);
    QCOMPARE(again.at(0).id, saved.id);
    QCOMPARE(again.at(0).name, QStringLiteral("Elk.png"));
    QCOMPARE(again.at(0).kind, OutboxEntry::Kind::File);
    QCOMPARE(again.at(0).outcome, SaveRecord::Outcome::Saved);
    QCOMPARE(again.at(0).itemId, saved.itemId);
    QCOMPARE(again.at(0).objectPath, saved.objectPath);
    QVERIFY(!(QFile::permissions(folder + QStringLiteral("/outbox.sqlite"))
              & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));

    // Another user on this computer sees none of it, and cannot take it back.
    QVERIFY(m_saving->signIn(QStringLiteral("zoe@example.com")));
    QVERIFY(recent().isEmpty());
    QVERIFY(!m_saving->history->record(saved.id));
    SaveRemoval zoesRemoval(m_saving->history.get(), m_saving->outbox.get(), m_saving->auth.get());
    auto refused = awaitTask(zoesRemoval.remove({saved.id}));
    QCOMPARE(refused.value().failed, 1);
    QCOMPARE(m_saving->itemsOnServer().size(), 1);

    // Past the wait between two sign-in e-mails to one address.
    m_saving->server->clock().advance(120);
    QVERIFY(m_saving->signIn());
    QCOMPARE(m_saving->auth->userEmail(), QStringLiteral("ann@example.com"));
    QCOMPARE(recent().size(), 1);
}

// Each user's twenty newest records are kept, whoever else saves.
void SaveHistoryTest::historyKeepsEachUsersNewest()
{
    QTemporaryDir folder;
    const std::unique_ptr<OutboxStore> store = OutboxStore::open(folder.path());
    QVERIFY(store);
    HistoryStore history(*store);
    for (int i = 0; i < 25; ++i) {
        for (const QString &user : {QStringLiteral("a"), QStringLiteral("b")}) {
            if (user == QLatin1String("b") && i >= 3)
                continue;
            SaveRecord record;
            record.userId = user;
            record.name = QStringLiteral("%1-%2").arg(user).arg(i);
            record.savedAt = QDateTime::currentDateTimeUtc();
            QList<SaveRecord> one{record};
            QVERIFY(history.add(one));
        }
    }
    const QList<SaveRecord> newest = history.recentOf(QStringLiteral("a"));
    QCOMPARE(newest.size(), HistoryStore::keepPerUser);
    QCOMPARE(newest.first().name, QStringLiteral("a-24"));
    QCOMPARE(newest.last().name, QStringLiteral("a-5"));
    QCOMPARE(history.recentOf(QStringLiteral("b")).size(), 3);
    QCOMPARE(history.recentOf(QStringLiteral("a"), 10).size(), 10);
}

QTEST_MAIN(SaveHistoryTest)
#include "tst_savehistory.moc"
