<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>MenuBarContent</name>
    <message numerus="yes">
        <source>%n waiting to upload</source>
        <translation>
            <numerusform>%Ln waiting to upload</numerusform>
            <numerusform>%Ln waiting to upload</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) waiting to upload will not be saved.</source>
        <translation>
            <numerusform>%Ln item waiting to upload will not be saved.</numerusform>
            <numerusform>%Ln items waiting to upload will not be saved.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NotchViewModel</name>
    <message numerus="yes">
        <source>Saved %n</source>
        <translation>
            <numerusform>Saved %Ln</numerusform>
            <numerusform>Saved %Ln</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n waiting</source>
        <translation>
            <numerusform>%Ln waiting</numerusform>
            <numerusform>%Ln waiting</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%Ln failed</numerusform>
            <numerusform>%Ln failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Saved %n to stowy</source>
        <translation>
            <numerusform>Saved %Ln to stowy</numerusform>
            <numerusform>Saved %Ln to stowy</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Saved %1, %n failed</source>
        <translation>
            <numerusform>Saved %1, %Ln failed</numerusform>
            <numerusform>Saved %1, %Ln failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Removed %1, %n failed</source>
        <translation>
            <numerusform>Removed %1, %Ln failed</numerusform>
            <numerusform>Removed %1, %Ln failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Save %n files to stowy?</source>
        <translation>
            <numerusform>Save %Ln file to stowy?</numerusform>
            <numerusform>Save %Ln files to stowy?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message numerus="yes">
        <source>%n items that were waiting have been saved.</source>
        <translation>
            <numerusform>%Ln item that was waiting has been saved.</numerusform>
            <numerusform>%Ln items that were waiting have been saved.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n waiting items couldn&apos;t be saved. The first: %1</source>
        <translation>
            <numerusform>%Ln waiting item couldn&apos;t be saved: %1</numerusform>
            <numerusform>%Ln waiting items couldn&apos;t be saved. The first: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n other(s) saved.</source>
        <translation>
            <numerusform>%Ln other saved.</numerusform>
            <numerusform>%Ln others saved.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>RecentMenu</name>
    <message numerus="yes">
        <source>%n min ago</source>
        <translation>
            <numerusform>%Ln min ago</numerusform>
            <numerusform>%Ln min ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n h ago</source>
        <translation>
            <numerusform>%Ln h ago</numerusform>
            <numerusform>%Ln h ago</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message numerus="yes">
        <source>%n waiting item(s) of an earlier outbox could not be read and will not be saved.</source>
        <translation>
            <numerusform>%Ln waiting item of an earlier outbox could not be read and will not be saved.</numerusform>
            <numerusform>%Ln waiting items of an earlier outbox could not be read and will not be saved.</numerusform>
        </translation>
    </message>
</context>
</TS>
