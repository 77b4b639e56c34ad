/*
 * Builds the HTML pages of the browser sign-in step. page wraps a title and body in one document
 * with the shared style. providerPage fills it with a form that posts the flow state, the run
 * secret and the chosen action to the relative "callback" address, and problemPage shows a heading
 * and a message. Values from outside are HTML-escaped before they reach the markup.
 */
#include "devserver/ProviderPage.h"

namespace DevServer {

namespace {

const char style[] = "body{font-family:sans-serif;background:#111;color:#eee;display:flex;"
                     "justify-content:center;margin-top:12vh}"
                     "main{background:#1c1c1e;padding:2em 2.5em;border-radius:14px;"
                     "max-width:26em}"
                     "button{font-size:1em;padding:.6em 1.2em;margin:.4em .4em 0 0;"
                     "border-radius:8px;border:0}"
                     ".continue{background:#fff;color:#000}.cancel{background:#3a3a3c;"
                     "color:#eee}"
                     "label{display:block;margin:1em 0 .3em}"
                     "input[type=password]{width:100%;font-size:1em;padding:.4em;"
                     "box-sizing:border-box}"
                     "small{color:#aaa}";

// Known providers get their capitalized name; any other value is shown as given.
QString displayName(const QString &provider)
{
    if (provider == QLatin1String("google"))
        return QStringLiteral("Google");
    if (provider == QLatin1String("apple"))
        return QStringLiteral("Apple");
    return provider;
}

// title is escaped here but content goes in as is, so callers pass ready markup and escape their
// own values. The single multi-argument arg call fills all placeholders in one pass, so a "%1"
// inside content is not replaced again.
QByteArray page(const QString &title, const QString &content)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>%2</style></head><body><main>%3</main></body></html>")
        .arg(title.toHtmlEscaped(), QLatin1String(style), content)
        .toUtf8();
}

} // namespace

QByteArray providerPage(const QString &provider, const QString &email, const QString &state)
{
    const QString name = displayName(provider).toHtmlEscaped();
    const QString hidden = QStringLiteral("<input type=\"hidden\" name=\"state\" value=\"%1\">")
                               .arg(state.toHtmlEscaped());
    // The display name goes into the title unescaped because page escapes it; escaping it twice
    // would show entities literally. The cancel button carries formnovalidate so it can post
    // without the required secret.
    return page(QStringLiteral("Sign in with %1").arg(displayName(provider)),
                QStringLiteral("<h1>Sign in with %1</h1>"
                               "<p>stowy-devserver stands in for %1 here.</p>"
                               "<form method=\"post\" action=\"callback\">%2"
                               "<label for=\"dev_secret\">Run secret</label>"
                               "<input type=\"password\" id=\"dev_secret\" name=\"dev_secret\" "
                               "autocomplete=\"off\" required>"
                               "<small>The contents of the file dev-secret in stowy-devserver's "
                               "data folder (scripts/run prints where).</small><br>"
                               "<button class=\"continue\" name=\"action\" value=\"continue\">"
                               "Continue as %3</button>"
                               "<button class=\"cancel\" name=\"action\" value=\"cancel\" "
                               "formnovalidate>Cancel</button></form>")
                    .arg(name, hidden, email.toHtmlEscaped()));
}

QByteArray problemPage(const QString &title, const QString &message)
{
    // Both title and message are escaped, since page inserts content as is.
    return page(
        title,
        QStringLiteral("<h1>%1</h1><p>%2</p>").arg(title.toHtmlEscaped(), message.toHtmlEscaped()));
}

} // namespace DevServer
