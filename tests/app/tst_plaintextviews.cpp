#include "accounts/AuthManager.h"
#include "app/WindowsController.h"
#include "notch/NotchViewModel.h"
#include "notch/NotchWindowController.h"
#include "projects/ProjectsStore.h"
#include "settings/SettingsStore.h"
#include "support/AppFixture.h"
#include "support/AwaitTask.h"
#include "support/QuickProbe.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextDocument>

using namespace TestSupport;

namespace {

// Where the app's own views are compiled in.
const QString ownViews = QStringLiteral("qrc:/qt/qml/Stowy/");

// The QML file that made item: its own, or that of the nearest item around it made in QML (a
// control's label is made by the control, in C++).
QUrl madeIn(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (const QQmlContext *context = qmlContext(item))
            return context->baseUrl();
    }
    return {};
}

struct TextItem
{
    QString where; // the file, the item's objectName and its text, for messages
    bool own = false; // made by the app's views, not by the controls' style
    int format = -1;
    QString text;
};

QList<TextItem> textItems(const QQuickWindow *window)
{
    QList<TextItem> found;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (item->inherits("QQuickText")) {
            const QUrl file = madeIn(item);
            TextItem text{file.toString() + u' ' + item->objectName(),
                          file.toString().startsWith(ownViews),
                          item->property("textFormat").toInt(), item->property("text").toString()};
            text.where += QStringLiteral(" \"%1\"").arg(text.text);
            found.append(text);
        }
        for (QQuickItem *child : item->childItems())
            visit(child);
    };
    visit(window->contentItem());
    return found;
}

// What the window's texts are, and what is wrong with them: one of the app's own that is not
// plain text, or one of the style's that shows text which would be read as markup.
struct Survey
{
    int ownTexts = 0;
    int styleTexts = 0;
    QStringList shown;
    QStringList wrong;
};

Survey survey(const QQuickWindow *window)
{
    Survey survey;
    for (const TextItem &text : textItems(window)) {
        survey.shown.append(text.text);
        if (text.own) {
            ++survey.ownTexts;
            if (text.format != Qt::PlainText)
                survey.wrong.append(QStringLiteral("not plain text: ") + text.where);
        } else {
            ++survey.styleTexts;
            if (Qt::mightBeRichText(text.text))
                survey.wrong.append(QStringLiteral("read as markup by the style: ") + text.where);
        }
    }
    return survey;
}

QJsonObject project(const QString &id, const QString &title, qint64 position)
{
    return QJsonObject{{"id", id},
                       {"title", title},
                       {"color", "#FF9500"},
                       {"emoji", QJsonValue::Null},
                       {"image_url", QJsonValue::Null},
                       {"parent_id", QJsonValue::Null},
                       {"owner_id", ScriptedBackend::userId},
                       {"position", position}};
}

} // namespace

// Texts from outside (a server's words, project titles, the account's address) reach the notch
// card, the sign-in window and the settings window. Every text the app's views declare is plain
// text, whatever it shows today, so that a view added later cannot read markup either; the
// controls' own labels are given only the app's words, never outside text with markup in it.
class PlainTextViewsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outsideTextIsNeverReadAsMarkup();
};

void PlainTextViewsTest::initTestCase()
{
    prepareWindowTests();
}

void PlainTextViewsTest::outsideTextIsNeverReadAsMarkup()
{
    // Markup that, read, would show a picture fetched from here.
    ScriptedHttpServer pictures;
    const auto withPicture = [&pictures](const QString &text) {
        return QStringLiteral("<img src=\"%1/x.png\"><b>%2</b>")
            .arg(pictures.url().toString(), text);
    };
    const QString serverError = withPicture(QStringLiteral("Slow down"));
    const QString projectTitle = withPicture(QStringLiteral("Trips"));
    const QString failureReason = withPicture(QStringLiteral("Server down"));
    AppFixture app([&](ScriptedBackend &backend) {
        backend.replies.insert("/auth/v1/otp",
                               ScriptedReply::json(400, QJsonObject{{"msg", serverError}}));
        backend.projects = {project(QStringLiteral("P1"), projectTitle, 0)};
    });
    WindowsController *windows = app.environment->windows();

    // The sign-in window, with the server's refusal of a sign-in e-mail.
    awaitTask(app.environment->auth()->sendSignInLink(QStringLiteral("ann@example.com")));
    QCOMPARE(app.environment->auth()->lastErrorText(), serverError);
    windows->showSignIn();
    QQuickWindow *signIn = windows->signInWindow();
    QVERIFY(signIn && showAndActivate(signIn));
    Survey seen = survey(signIn);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join(u'\n')));
    QVERIFY(seen.ownTexts >= 5);
    QVERIFY(seen.styleTexts >= 1); // the buttons' labels
    QVERIFY(seen.shown.contains(serverError));

    // The settings window and the notch card with a pinned project, after a failed save.
    QVERIFY(app.signIn());
    awaitTask(app.environment->projects()->load());
    SettingsStore *settings = app.environment->settings();
    settings->setPinnedProjectIds({QStringLiteral("P1")});
    settings->setNotchEnabled(true);
    app.environment->start();
    NotchViewModel *vm = app.environment->notchVM();
    vm->setPhase(Phase::failure(QStringLiteral("Couldn't save")).withDetail(failureReason));
    vm->setIsHovering(true);
    windows->showSettings();
    QQuickWindow *settingsWindow = windows->settingsWindow();
    QVERIFY(settingsWindow && showAndActivate(settingsWindow));
    QQuickWindow *notch = app.environment->notch()->panel();
    QVERIFY(notch);
    QTRY_VERIFY(findItem(notch, QStringLiteral("zone-P1")));
    QTRY_VERIFY(findItem(settingsWindow, QStringLiteral("pin:P1")));

    seen = survey(settingsWindow);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join(u'\n')));
    QVERIFY(seen.ownTexts >= 5);
    QVERIFY(seen.styleTexts >= 1);
    QVERIFY(seen.shown.contains(projectTitle));
    seen = survey(notch);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join(u'\n')));
    QVERIFY(seen.ownTexts >= 5);
    QVERIFY(seen.shown.contains(projectTitle));
    QVERIFY(seen.shown.contains(failureReason));

    QVERIFY(!pictures.waitForRequests(1, std::chrono::seconds(2)));
}

QTEST_MAIN(PlainTextViewsTest)
#include "tst_plaintextviews.moc"
