<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AuthManager</name>
    <message>
        <source>Enter a valid email address.</source>
        <translation>Gib eine gültige E-Mail-Adresse ein.</translation>
    </message>
    <message>
        <source>Paste the sign-in link, or enter the code from your email.</source>
        <translation>Füge den Anmeldelink ein oder gib den Code aus deiner E-Mail ein.</translation>
    </message>
    <message>
        <source>Something went wrong.</source>
        <translation>Etwas ist schiefgelaufen.</translation>
    </message>
    <message>
        <source>Too many sign-in emails for now. Wait a few minutes, then request one link.</source>
        <translation>Vorerst zu viele Anmelde-E-Mails. Warte ein paar Minuten und fordere dann einen Link an.</translation>
    </message>
    <message>
        <source>That sign-in link is for another email address. Use the one sent to %1.</source>
        <translation>Dieser Anmeldelink gehört zu einer anderen E-Mail-Adresse. Nimm den Link, der an %1 ging.</translation>
    </message>
</context>
<context>
    <name>BackendClient</name>
    <message>
        <source>The request was cancelled.</source>
        <translation>Die Anfrage wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The request timed out.</source>
        <translation>Die Zeit für die Anfrage ist abgelaufen.</translation>
    </message>
    <message>
        <source>The network connection was lost.</source>
        <translation>Die Netzwerkverbindung wurde unterbrochen.</translation>
    </message>
    <message>
        <source>The data couldn&apos;t be read because it is missing.</source>
        <translation>Die Daten konnten nicht gelesen werden, da sie fehlen.</translation>
    </message>
    <message>
        <source>The data couldn&apos;t be read because it isn&apos;t in the correct format.</source>
        <translation>Die Daten konnten nicht gelesen werden, da sie nicht das richtige Format haben.</translation>
    </message>
</context>
<context>
    <name>FileReadError</name>
    <message>
        <source>Couldn&apos;t read &quot;%1&quot;: %2.</source>
        <translation>„%1“ konnte nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <source>Couldn&apos;t read &quot;%1&quot; (%2).</source>
        <translation>„%1“ konnte nicht gelesen werden (%2).</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation>es ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>it is a named pipe, not a file</source>
        <translation>es ist eine benannte Pipe, keine Datei</translation>
    </message>
    <message>
        <source>it is a device, not a file</source>
        <translation>es ist ein Gerät, keine Datei</translation>
    </message>
    <message>
        <source>it is a socket, not a file</source>
        <translation>es ist ein Socket, keine Datei</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>es ist keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>it is not a local file</source>
        <translation>es ist keine lokale Datei</translation>
    </message>
    <message>
        <source>its name is not valid UTF-8 text</source>
        <translation>sein Name ist kein gültiger UTF-8-Text</translation>
    </message>
    <message>
        <source>its place is not connected</source>
        <translation>sein Ort ist nicht verbunden</translation>
    </message>
    <message>
        <source>no folder for a copy can be made</source>
        <translation>für eine Kopie kann kein Ordner angelegt werden</translation>
    </message>
</context>
<context>
    <name>HandoverSaves</name>
    <message>
        <source>the clipboard holds no link, file or picture</source>
        <translation>die Zwischenablage enthält keinen Link, keine Datei und kein Bild</translation>
    </message>
</context>
<context>
    <name>MenuBarContent</name>
    <message>
        <source>Signed in as %1</source>
        <translation>Angemeldet als %1</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Save clipboard</source>
        <translation>Zwischenablage speichern</translation>
    </message>
    <message>
        <source>Sign in…</source>
        <translation>Anmelden …</translation>
    </message>
    <message>
        <source>Show notch drop zone</source>
        <translation>Notch-Ablage anzeigen</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 öffnen</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Quit stowy</source>
        <translation>stowy beenden</translation>
    </message>
    <message numerus="yes">
        <source>%n waiting to upload</source>
        <translation>
            <numerusform>%Ln wartet auf das Hochladen</numerusform>
            <numerusform>%Ln warten auf das Hochladen</numerusform>
        </translation>
    </message>
    <message>
        <source>Retry now</source>
        <translation>Jetzt erneut versuchen</translation>
    </message>
    <message>
        <source>Discard waiting items…</source>
        <translation>Wartende Objekte verwerfen …</translation>
    </message>
    <message>
        <source>Discard waiting items?</source>
        <translation>Wartende Objekte verwerfen?</translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) waiting to upload will not be saved.</source>
        <translation>
            <numerusform>%Ln Objekt, das auf das Hochladen wartet, wird nicht gespeichert.</numerusform>
            <numerusform>%Ln Objekte, die auf das Hochladen warten, werden nicht gespeichert.</numerusform>
        </translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Saving… %1</source>
        <translation>Wird gespeichert … %1</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Wird gespeichert …</translation>
    </message>
    <message>
        <source>Cancel saving</source>
        <translation>Speichern abbrechen</translation>
    </message>
</context>
<context>
    <name>NotchRootView</name>
    <message>
        <source>Sign in to stowy</source>
        <translation>Bei stowy anmelden</translation>
    </message>
    <message>
        <source>Click here, then drop to save</source>
        <translation>Hier klicken, dann zum Speichern ablegen</translation>
    </message>
    <message>
        <source>Drop to stowy</source>
        <translation>In stowy ablegen</translation>
    </message>
    <message>
        <source>Images, videos &amp; links</source>
        <translation>Bilder, Videos &amp; Links</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Wird gespeichert …</translation>
    </message>
    <message>
        <source>Saving %1/%2…</source>
        <translation>Speichere %1/%2 …</translation>
    </message>
    <message>
        <source>Saved as soon as it can be sent</source>
        <translation>Wird gespeichert, sobald es gesendet werden kann</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>Wird gespeichert</translation>
    </message>
    <message>
        <source>Saving %1 of %2</source>
        <translation>Speichere %1 von %2</translation>
    </message>
    <message>
        <source>stowy drop zone</source>
        <translation>stowy-Ablage</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
</context>
<context>
    <name>NotchViewModel</name>
    <message>
        <source>Waiting for the network</source>
        <translation>Warte auf das Netzwerk</translation>
    </message>
    <message>
        <source>Waiting to upload</source>
        <translation>Warte auf das Hochladen</translation>
    </message>
    <message numerus="yes">
        <source>Saved %n</source>
        <translation>
            <numerusform>%Ln gespeichert</numerusform>
            <numerusform>%Ln gespeichert</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n waiting</source>
        <translation>
            <numerusform>%Ln wartet</numerusform>
            <numerusform>%Ln warten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%Ln fehlgeschlagen</numerusform>
            <numerusform>%Ln fehlgeschlagen</numerusform>
        </translation>
    </message>
    <message>
        <source>Saved to stowy</source>
        <translation>In stowy gespeichert</translation>
    </message>
    <message numerus="yes">
        <source>Saved %n to stowy</source>
        <translation>
            <numerusform>%Ln in stowy gespeichert</numerusform>
            <numerusform>%Ln in stowy gespeichert</numerusform>
        </translation>
    </message>
    <message>
        <source>Couldn&apos;t save</source>
        <translation>Speichern fehlgeschlagen</translation>
    </message>
    <message numerus="yes">
        <source>Saved %1, %n failed</source>
        <translation>
            <numerusform>%1 gespeichert, %Ln fehlgeschlagen</numerusform>
            <numerusform>%1 gespeichert, %Ln fehlgeschlagen</numerusform>
        </translation>
    </message>
    <message>
        <source>Sign in to stowy first</source>
        <translation>Melde dich zuerst bei stowy an</translation>
    </message>
    <message>
        <source>Removed</source>
        <translation>Entfernt</translation>
    </message>
    <message>
        <source>Couldn&apos;t remove</source>
        <translation>Entfernen fehlgeschlagen</translation>
    </message>
    <message numerus="yes">
        <source>Removed %1, %n failed</source>
        <translation>
            <numerusform>%1 entfernt, %Ln fehlgeschlagen</numerusform>
            <numerusform>%1 entfernt, %Ln fehlgeschlagen</numerusform>
        </translation>
    </message>
    <message>
        <source>Removing…</source>
        <translation>Wird entfernt …</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Save %1 to stowy?</source>
        <translation>%1 in stowy speichern?</translation>
    </message>
    <message numerus="yes">
        <source>Save %n files to stowy?</source>
        <translation>
            <numerusform>%Ln Datei in stowy speichern?</numerusform>
            <numerusform>%Ln Dateien in stowy speichern?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NotchWindowController</name>
    <message>
        <source>stowy notch</source>
        <translation>stowy-Notch</translation>
    </message>
</context>
<context>
    <name>Outbox</name>
    <message>
        <source>It was discarded.</source>
        <translation>Es wurde verworfen.</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
</context>
<context>
    <name>ProjectMatch</name>
    <message>
        <source>more than one project is named &quot;%1&quot;</source>
        <translation>mehr als ein Projekt heißt „%1“</translation>
    </message>
    <message>
        <source>no project is named &quot;%1&quot;</source>
        <translation>kein Projekt heißt „%1“</translation>
    </message>
    <message>
        <source>; there are no projects</source>
        <translation>; es gibt keine Projekte</translation>
    </message>
    <message>
        <source>; name one by its title or id:</source>
        <translation>; nenne eines mit seinem Titel oder seiner ID:</translation>
    </message>
</context>
<context>
    <name>ProjectsStore</name>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
</context>
<context>
    <name>QHttp</name>
    <message>
        <source>SSL handshake failed</source>
        <translation>Fehler beim SSL-Handshake</translation>
    </message>
    <message>
        <source>Host %1 not found</source>
        <translation>Rechner %1 wurde nicht gefunden</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>Verbindung verweigert</translation>
    </message>
</context>
<context>
    <name>QNetworkAccessManager</name>
    <message>
        <source>No suitable proxy found</source>
        <translation>Es konnte kein geeigneter Proxy-Server gefunden werden</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Saved to stowy</source>
        <translation>In stowy gespeichert</translation>
    </message>
    <message>
        <source>The item that was waiting has been saved.</source>
        <translation>Das wartende Objekt wurde gespeichert.</translation>
    </message>
    <message numerus="yes">
        <source>%n items that were waiting have been saved.</source>
        <translation>
            <numerusform>%Ln wartendes Objekt wurde gespeichert.</numerusform>
            <numerusform>%Ln wartende Objekte wurden gespeichert.</numerusform>
        </translation>
    </message>
    <message>
        <source>A waiting item couldn&apos;t be saved: %1</source>
        <translation>Ein wartendes Objekt konnte nicht gespeichert werden: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n waiting items couldn&apos;t be saved. The first: %1</source>
        <translation>
            <numerusform>%Ln wartendes Objekt konnte nicht gespeichert werden: %1</numerusform>
            <numerusform>%Ln wartende Objekte konnten nicht gespeichert werden. Das erste: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n other(s) saved.</source>
        <translation>
            <numerusform>%Ln weiteres gespeichert.</numerusform>
            <numerusform>%Ln weitere gespeichert.</numerusform>
        </translation>
    </message>
    <message>
        <source>Couldn&apos;t save</source>
        <translation>Speichern fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>RecentMenu</name>
    <message>
        <source>just now</source>
        <translation>gerade eben</translation>
    </message>
    <message numerus="yes">
        <source>%n min ago</source>
        <translation>
            <numerusform>vor %Ln Min.</numerusform>
            <numerusform>vor %Ln Min.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n h ago</source>
        <translation>
            <numerusform>vor %Ln Std.</numerusform>
            <numerusform>vor %Ln Std.</numerusform>
        </translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Zuletzt gespeichert</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>wartet</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>discarded</source>
        <translation>verworfen</translation>
    </message>
    <message>
        <source>removing</source>
        <translation>wird entfernt</translation>
    </message>
    <message>
        <source>removed</source>
        <translation>entfernt</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Show in folder</source>
        <translation>Im Ordner anzeigen</translation>
    </message>
    <message>
        <source>Copy link</source>
        <translation>Link kopieren</translation>
    </message>
    <message>
        <source>Remove from stowy…</source>
        <translation>Aus stowy entfernen …</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Remove from stowy?</source>
        <translation>Aus stowy entfernen?</translation>
    </message>
    <message>
        <source>“%1” will be deleted from your stowy library.</source>
        <translation>„%1“ wird aus deiner stowy-Bibliothek gelöscht.</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
</context>
<context>
    <name>SaveCommand</name>
    <message>
        <source>stowy answered with something unreadable (%1)</source>
        <translation>stowy antwortete mit etwas Unlesbarem (%1)</translation>
    </message>
    <message>
        <source>saved</source>
        <translation>gespeichert</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>wartet</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>Try &apos;stowy save --help&apos;.</source>
        <translation>Siehe „stowy save --help“.</translation>
    </message>
    <message>
        <source>cannot reach stowy, nor start it</source>
        <translation>stowy ist nicht erreichbar und lässt sich nicht starten</translation>
    </message>
    <message>
        <source>stowy ended before it answered</source>
        <translation>stowy wurde beendet, bevor es antwortete</translation>
    </message>
    <message>
        <source>Usage: stowy save [--project TITLE-OR-ID] [--json] PATH-OR-URL... | -
       stowy save [--project TITLE-OR-ID] [--json] --clipboard
Save files and links to stowy, as a drop on the notch saves them.

  PATH-OR-URL         an image or video file, or an http(s) link
  -                   read the paths and links from standard input, one per line
  --clipboard         save what the clipboard holds: a link (or the first link in copied
                      text), copied files, or a copied picture (saved as PNG)
  --project P         save into the project whose id is P, or whose title is P without
                      regard to case
  --json              print one JSON object per item: {&quot;item&quot;, &quot;result&quot;, &quot;reason&quot;}
  -h, --help          show this help and exit

The running stowy saves the items (one starts when none runs) and the notch shows it. Each
item ends &quot;saved&quot;, &quot;waiting&quot; (kept to be tried again, as a drop&apos;s items are) or &quot;failed:&quot;
with the reason. On a terminal, how far a large file has got is shown on standard error.

Ctrl+C cancels the save, as the notch&apos;s cancel control does: the file being sent and the
items not yet sent are not saved (&quot;failed: Cancelled&quot;). A second Ctrl+C, or ending this
command in any other way, leaves stowy going on with the items it has accepted.

Exit status: 0 when all were saved or are waiting, 1 when any failed, 2 for wrong usage (an
unknown or ambiguous project included).
</source>
        <translation>Aufruf: stowy save [--project TITEL-ODER-ID] [--json] PFAD-ODER-URL... | -
        stowy save [--project TITEL-ODER-ID] [--json] --clipboard
Speichert Dateien und Links in stowy, so wie ein Ablegen auf der Notch sie speichert.

  PFAD-ODER-URL       eine Bild- oder Videodatei oder ein http(s)-Link
  -                   die Pfade und Links von der Standardeingabe lesen, einen je Zeile
  --clipboard         speichern, was die Zwischenablage enthält: einen Link (oder den ersten
                      Link in kopiertem Text), kopierte Dateien oder ein kopiertes Bild (als PNG)
  --project P         in das Projekt mit der ID P speichern oder in das, dessen Titel P ist,
                      ohne Rücksicht auf Groß- und Kleinschreibung
  --json              je Eintrag ein JSON-Objekt ausgeben: {&quot;item&quot;, &quot;result&quot;, &quot;reason&quot;}
  -h, --help          diese Hilfe zeigen und beenden

Das laufende stowy speichert die Einträge (wenn keines läuft, wird eines gestartet), und die
Notch zeigt es an. Jeder Eintrag endet mit „gespeichert“, „wartet“ (wird später erneut versucht,
wie die Einträge einer Ablage) oder „fehlgeschlagen:“ mit dem Grund. In einem Terminal zeigt
die Standardfehlerausgabe, wie weit eine große Datei ist.

Strg+C bricht das Speichern ab, wie das Abbrechen auf der Notch: Die Datei, die gerade gesendet
wird, und die noch nicht gesendeten Einträge werden nicht gespeichert („fehlgeschlagen:
Abgebrochen“). Ein zweites Strg+C oder jedes andere Beenden dieses Befehls lässt stowy mit den
Einträgen weitermachen, die es angenommen hat.

Rückgabewert: 0, wenn alle gespeichert wurden oder warten, 1, wenn einer fehlschlug, 2 bei
falschem Aufruf (auch bei einem unbekannten oder mehrdeutigen Projekt).
</translation>
    </message>
</context>
<context>
    <name>SaveCommandLine</name>
    <message>
        <source>--project needs a project&apos;s title or id</source>
        <translation>--project braucht den Titel oder die ID eines Projekts</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>unbekannte Option %1</translation>
    </message>
    <message>
        <source>standard input named nothing to save</source>
        <translation>die Standardeingabe nannte nichts zum Speichern</translation>
    </message>
    <message>
        <source>name a file or link to save</source>
        <translation>nenne eine Datei oder einen Link zum Speichern</translation>
    </message>
</context>
<context>
    <name>SaveQuestion</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
</context>
<context>
    <name>SaveQuestionWindow</name>
    <message>
        <source>Save to stowy</source>
        <translation>In stowy speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
</context>
<context>
    <name>SaveRemoval</name>
    <message>
        <source>It is not in this account&apos;s recent saves.</source>
        <translation>Es ist nicht unter den zuletzt gespeicherten Objekten dieses Kontos.</translation>
    </message>
    <message>
        <source>It is being removed already.</source>
        <translation>Es wird bereits entfernt.</translation>
    </message>
    <message>
        <source>It is being saved right now; try again in a moment.</source>
        <translation>Es wird gerade gespeichert; versuche es gleich noch einmal.</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Signed in as</source>
        <translation>Angemeldet als</translation>
    </message>
    <message>
        <source>Not signed in</source>
        <translation>Nicht angemeldet</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Sign in…</source>
        <translation>Anmelden …</translation>
    </message>
    <message>
        <source>Notch</source>
        <translation>Notch</translation>
    </message>
    <message>
        <source>Show the notch drop zone</source>
        <translation>Notch-Ablage anzeigen</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Centre</source>
        <translation>Mitte</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>Over the top panel</source>
        <translation>Über der oberen Leiste</translation>
    </message>
    <message>
        <source>Open stowy after saving</source>
        <translation>stowy nach dem Speichern öffnen</translation>
    </message>
    <message>
        <source>Drag images, videos and links onto the notch at the top of your screen to save them to stowy.</source>
        <translation>Ziehe Bilder, Videos und Links auf die Notch oben am Bildschirm, um sie in stowy zu speichern.</translation>
    </message>
    <message>
        <source>This Wayland session offers no XWayland, which the notch needs: it is not shown.</source>
        <translation>Diese Wayland-Sitzung bietet kein XWayland, das die Notch braucht: Sie wird nicht angezeigt.</translation>
    </message>
    <message>
        <source>Notch drop zones</source>
        <translation>Ablagen in der Notch</translation>
    </message>
    <message>
        <source>Sign in to pin projects as drop zones.</source>
        <translation>Melde dich an, um Projekte als Ablagen anzuheften.</translation>
    </message>
    <message>
        <source>Create projects on %1, then pin them here to drop straight into the right project.</source>
        <translation>Lege Projekte auf %1 an und hefte sie hier an, um direkt im richtigen Projekt abzulegen.</translation>
    </message>
    <message>
        <source>Pinned projects appear as separate drop targets in the expanded notch.</source>
        <translation>Angeheftete Projekte erscheinen als eigene Ablagen in der aufgeklappten Notch.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Launch stowy at login</source>
        <translation>stowy bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 öffnen</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Sign out of %1</source>
        <translation>%1 abmelden</translation>
    </message>
    <message>
        <source>Pin as a drop zone</source>
        <translation>Als Ablage anheften</translation>
    </message>
    <message>
        <source>Drags from Wayland programs do not reach the notch in this session: drag from X11 programs, or use “Open with stowy” or “Save clipboard” in the tray menu.</source>
        <translation>Aus Wayland-Programmen gezogene Objekte erreichen die Notch in dieser Sitzung nicht: Ziehe aus X11-Programmen oder nutze „Mit stowy öffnen“ oder „Zwischenablage speichern“ im Menü der Kontrollleiste.</translation>
    </message>
    <message numerus="yes">
        <source>%n waiting item(s) of an earlier outbox could not be read and will not be saved.</source>
        <translation>
            <numerusform>%Ln wartendes Objekt einer früheren Warteschlange konnte nicht gelesen werden und wird nicht gespeichert.</numerusform>
            <numerusform>%Ln wartende Objekte einer früheren Warteschlange konnten nicht gelesen werden und werden nicht gespeichert.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SignInView</name>
    <message>
        <source>Sign in to stowy</source>
        <translation>Bei stowy anmelden</translation>
    </message>
    <message>
        <source>Save images, videos and links from your notch.</source>
        <translation>Speichere Bilder, Videos und Links über deine Notch.</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>you@example.com</source>
        <translation>du@example.com</translation>
    </message>
    <message>
        <source>Email me a sign-in link</source>
        <translation>Anmeldelink per E-Mail senden</translation>
    </message>
    <message>
        <source>Check your email. Click the sign-in link, or paste that link (or the code, if your email has one) below.</source>
        <translation>Sieh in dein E-Mail-Postfach. Klicke auf den Anmeldelink oder füge ihn (oder den Code, falls deine E-Mail einen enthält) unten ein.</translation>
    </message>
    <message>
        <source>Paste sign-in link or code</source>
        <translation>Anmeldelink oder Code einfügen</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>Use a different email</source>
        <translation>Andere E-Mail-Adresse verwenden</translation>
    </message>
    <message>
        <source>or</source>
        <translation>oder</translation>
    </message>
    <message>
        <source>Continue with Apple</source>
        <translation>Weiter mit Apple</translation>
    </message>
    <message>
        <source>Continue with Google</source>
        <translation>Weiter mit Google</translation>
    </message>
    <message>
        <source>Your stowys sync with %1 - use the same account everywhere.</source>
        <translation>Deine stowys werden mit %1 abgeglichen – nutze überall dasselbe Konto.</translation>
    </message>
    <message>
        <source>Sign-in link or code</source>
        <translation>Anmeldelink oder Code</translation>
    </message>
    <message>
        <source>Working…</source>
        <translation>Wird bearbeitet …</translation>
    </message>
</context>
<context>
    <name>StowyError</name>
    <message>
        <source>Sign in to stowy first.</source>
        <translation>Melde dich zuerst bei stowy an.</translation>
    </message>
    <message>
        <source>That doesn&apos;t look like a valid link.</source>
        <translation>Das sieht nicht nach einem gültigen Link aus.</translation>
    </message>
    <message>
        <source>Only images, videos and links are supported.</source>
        <translation>Nur Bilder, Videos und Links werden unterstützt.</translation>
    </message>
    <message>
        <source>File is too large (max 50 MB).</source>
        <translation>Die Datei ist zu groß (höchstens 50 MB).</translation>
    </message>
</context>
<context>
    <name>TransferProgress</name>
    <message>
        <source>%1 of %2 MB</source>
        <translation>%1 von %2 MB</translation>
    </message>
</context>
<context>
    <name>UploadBodyDevice</name>
    <message>
        <source>The file got shorter while it was being uploaded.</source>
        <translation>Die Datei wurde während des Hochladens kürzer.</translation>
    </message>
    <message>
        <source>The file could not be read while it was being uploaded: %1</source>
        <translation>Die Datei konnte während des Hochladens nicht gelesen werden: %1</translation>
    </message>
</context>
<context>
    <name>UploadProgress</name>
    <message>
        <source>Cancel saving</source>
        <translation>Speichern abbrechen</translation>
    </message>
</context>
<context>
    <name>UploadSource</name>
    <message>
        <source>The file changed while it was being uploaded.</source>
        <translation>Die Datei hat sich während des Hochladens geändert.</translation>
    </message>
</context>
<context>
    <name>WebAuthError</name>
    <message>
        <source>Couldn&apos;t open the sign-in window.</source>
        <translation>Das Anmeldefenster konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Sign-in was cancelled.</source>
        <translation>Die Anmeldung wurde abgebrochen.</translation>
    </message>
</context>
<context>
    <name>WebAuthPrompt</name>
    <message>
        <source>Sign in to stowy</source>
        <translation>Bei stowy anmelden</translation>
    </message>
    <message>
        <source>Couldn&apos;t open the sign-in window.</source>
        <translation>Das Anmeldefenster konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Continue in your browser</source>
        <translation>Im Browser fortfahren</translation>
    </message>
    <message>
        <source>Copy the link, open it in a browser and sign in there. stowy picks up from there.</source>
        <translation>Kopiere den Link, öffne ihn in einem Browser und melde dich dort an. stowy macht dann weiter.</translation>
    </message>
    <message>
        <source>Finish signing in on the page that just opened in your browser. stowy picks up from there.</source>
        <translation>Schließe die Anmeldung auf der Seite ab, die sich gerade in deinem Browser geöffnet hat. stowy macht dann weiter.</translation>
    </message>
    <message>
        <source>Copy link</source>
        <translation>Link kopieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>WindowsController</name>
    <message>
        <source>Sign in to stowy</source>
        <translation>Bei stowy anmelden</translation>
    </message>
    <message>
        <source>stowy Settings</source>
        <translation>stowy-Einstellungen</translation>
    </message>
</context>
<context>
    <name>ZoneRow</name>
    <message>
        <source>Drop to file</source>
        <translation>Zum Einordnen ablegen</translation>
    </message>
    <message>
        <source>Drop here to save to %1</source>
        <translation>Hier ablegen, um in %1 zu speichern</translation>
    </message>
</context>
</TS>
