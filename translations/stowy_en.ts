<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>MenuBarContent</name>
    <message numerus="yes">
        <source>%n waiting to upload</source>
        <translation>
            <numerusform>%n waiting to upload</numerusform>
            <numerusform>%n waiting to upload</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) waiting to upload will not be saved.</source>
        <translation>
            <numerusform>%n item waiting to upload will not be saved.</numerusform>
            <numerusform>%n items waiting to upload will not be saved.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>NotchViewModel</name>
    <message numerus="yes">
        <source>Saved %n</source>
        <translation>
            <numerusform>Saved %n</numerusform>
            <numerusform>Saved %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n waiting</source>
        <translation>
            <numerusform>%n waiting</numerusform>
            <numerusform>%n waiting</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%n failed</numerusform>
            <numerusform>%n failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Saved %n to stowy</source>
        <translation>
            <numerusform>Saved %n to stowy</numerusform>
            <numerusform>Saved %n to stowy</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Saved %1, %n failed</source>
        <translation>
            <numerusform>Saved %1, %n failed</numerusform>
            <numerusform>Saved %1, %n failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Removed %1, %n failed</source>
        <translation>
            <numerusform>Removed %1, %n failed</numerusform>
            <numerusform>Removed %1, %n failed</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message numerus="yes">
        <source>%n items that were waiting have been saved.</source>
        <translation>
            <numerusform>%n item that was waiting has been saved.</numerusform>
            <numerusform>%n items that were waiting have been saved.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n waiting items couldn&apos;t be saved. The first: %1</source>
        <translation>
            <numerusform>%n waiting item couldn&apos;t be saved: %1</numerusform>
            <numerusform>%n waiting items couldn&apos;t be saved. The first: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n other(s) saved.</source>
        <translation>
            <numerusform>%n other saved.</numerusform>
            <numerusform>%n others saved.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>RecentMenu</name>
    <message numerus="yes">
        <source>%n min ago</source>
        <translation>
            <numerusform>%n min ago</numerusform>
            <numerusform>%n min ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n h ago</source>
        <translation>
            <numerusform>%n h ago</numerusform>
            <numerusform>%n h ago</numerusform>
        </translation>
    </message>
</context>
</TS>
