<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>history.text_cleared</source>
        <translation>Transcript removed by your text retention setting</translation>
    </message>
    <message>
        <source>error.history.invalid_url</source>
        <translation>The backend address is not valid.</translation>
    </message>
    <message>
        <source>error.history.unavailable</source>
        <translation>History is temporarily unavailable. Please try again.</translation>
    </message>
    <message>
        <source>error.history.invalid_audio_url</source>
        <translation>This record's audio link is not valid.</translation>
    </message>
    <message>
        <source>error.decoding.invalid_reply</source>
        <translation>The server's reply could not be read.</translation>
    </message>
    <message>
        <source>timerange.week</source>
        <translation>Last 7 Days</translation>
    </message>
    <message>
        <source>timerange.month</source>
        <translation>Last 30 Days</translation>
    </message>
    <message>
        <source>timerange.thismonth</source>
        <translation>This Month</translation>
    </message>
    <message>
        <source>timerange.all</source>
        <translation>All Time</translation>
    </message>
    <message>
        <source>timerange.custom</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>error.statistics.not_authenticated</source>
        <translation>Sign in to see your statistics.</translation>
    </message>
    <message>
        <source>error.statistics.invalid_url</source>
        <translation>The backend address is not valid.</translation>
    </message>
    <message>
        <source>error.statistics.cannot_construct_url</source>
        <translation>The statistics address could not be built.</translation>
    </message>
    <message>
        <source>error.statistics.unavailable</source>
        <translation>Statistics are temporarily unavailable. Please try again.</translation>
    </message>
</context>
</TS>
