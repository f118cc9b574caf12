<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>Search, review, copy, refresh, and remove transcription records without leaving the main workspace.</source>
        <translation>Search, review, copy, refresh, and remove transcription records without leaving the main workspace.</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>Syncing</translation>
    </message>
    <message>
        <source>%lld new</source>
        <translation>%lld new</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Filters</translation>
    </message>
    <message>
        <source>Find the right transcript quickly</source>
        <translation>Find the right transcript quickly</translation>
    </message>
    <message>
        <source>Keyword, date range, pagination, and new-record checking stay available in the primary workspace.</source>
        <translation>Keyword, date range, pagination, and new-record checking stay available in the primary workspace.</translation>
    </message>
    <message>
        <source>Hide Filters</source>
        <translation>Hide Filters</translation>
    </message>
    <message>
        <source>Show Filters</source>
        <translation>Show Filters</translation>
    </message>
    <message>
        <source>history.button.check_new</source>
        <translation>Check for New</translation>
    </message>
    <message>
        <source>history.placeholder.keyword</source>
        <translation>Search by keyword</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>End</source>
        <translation>End</translation>
    </message>
    <message>
        <source>history.button.apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>history.button.clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Show deleted records</source>
        <translation>Show deleted records</translation>
    </message>
    <message>
        <source>%lld new records available</source>
        <translation>%lld new records available</translation>
    </message>
    <message>
        <source>Refresh Now</source>
        <translation>Refresh Now</translation>
    </message>
    <message>
        <source>History</source>
        <translation>History</translation>
    </message>
    <message>
        <source>No transcription records</source>
        <translation>No transcription records</translation>
    </message>
    <message>
        <source>Start from Recording, finish one capture, and new items will appear here.</source>
        <translation>Start from Recording, finish one capture, and new items will appear here.</translation>
    </message>
    <message>
        <source>No transcript text saved</source>
        <translation>No transcript text saved</translation>
    </message>
    <message>
        <source>%llds</source>
        <translation>%llds</translation>
    </message>
    <message>
        <source>history.button.copy_text</source>
        <translation>Copy Text</translation>
    </message>
    <message>
        <source>history.button.refresh_link</source>
        <translation>Refresh Link</translation>
    </message>
    <message>
        <source>history.button.delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>history.button.previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>history.button.next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>history.page_info</source>
        <translation>Page %lld of %lld</translation>
    </message>
    <message>
        <source>Delete record?</source>
        <translation>Delete record?</translation>
    </message>
    <message>
        <source>This transcription record will be removed from your history list. The action cannot be undone from the current UI.</source>
        <translation>This transcription record will be removed from your history list. The action cannot be undone from the current UI.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Delete Record</source>
        <translation>Delete Record</translation>
    </message>
    <message>
        <source>message.toast.no_new_records</source>
        <translation>No new records</translation>
    </message>
    <message>
        <source>message.toast.copied</source>
        <translation>Copied to clipboard</translation>
    </message>
    <message>
        <source>message.toast.audio_refreshed</source>
        <translation>Audio link refreshed</translation>
    </message>
    <message>
        <source>message.toast.deleted</source>
        <translation>Record deleted</translation>
    </message>
    <message>
        <source>history.audio.failed</source>
        <translation>This recording could not be played.</translation>
    </message>
    <message>
        <source>history.audio.link_failed</source>
        <translation>The audio link could not be renewed.</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Playback position</source>
        <translation>Playback position</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>Keyword</translation>
    </message>
    <message>
        <source>A lightweight operational view of usage, duration, success rate, and mode mix.</source>
        <translation>A lightweight operational view of usage, duration, success rate, and mode mix.</translation>
    </message>
    <message>
        <source>Trends On</source>
        <translation>Trends On</translation>
    </message>
    <message>
        <source>Overview Only</source>
        <translation>Overview Only</translation>
    </message>
    <message>
        <source>Time range</source>
        <translation>Time range</translation>
    </message>
    <message>
        <source>Choose the reporting window</source>
        <translation>Choose the reporting window</translation>
    </message>
    <message>
        <source>Overview metrics stay primary. Trend charts remain secondary support.</source>
        <translation>Overview metrics stay primary. Trend charts remain secondary support.</translation>
    </message>
    <message>
        <source>Show trend section</source>
        <translation>Show trend section</translation>
    </message>
    <message>
        <source>Selected</source>
        <translation>Selected</translation>
    </message>
    <message>
        <source>statistics.loading</source>
        <translation>Loading…</translation>
    </message>
    <message>
        <source>statistics.overview</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>Today %lld · %@ · %@</source>
        <translation>Today %lld · %@ · %@</translation>
    </message>
    <message>
        <source>statistics.total_transcriptions</source>
        <translation>Transcriptions</translation>
    </message>
    <message>
        <source>statistics.this_week_count</source>
        <translation>%lld this week</translation>
    </message>
    <message>
        <source>statistics.total_duration</source>
        <translation>Total duration</translation>
    </message>
    <message>
        <source>statistics.average_duration</source>
        <translation>Average %@</translation>
    </message>
    <message>
        <source>statistics.storage_usage</source>
        <translation>Storage</translation>
    </message>
    <message>
        <source>statistics.storage_subtitle</source>
        <translation>Audio kept on the server</translation>
    </message>
    <message>
        <source>statistics.success_rate</source>
        <translation>Success rate</translation>
    </message>
    <message>
        <source>Healthy transcription completion signal</source>
        <translation>Healthy transcription completion signal</translation>
    </message>
    <message>
        <source>Health</source>
        <translation>Health</translation>
    </message>
    <message>
        <source>Success rate</source>
        <translation>Success rate</translation>
    </message>
    <message>
        <source>A quick reliability pulse rather than a heavy analytics dashboard.</source>
        <translation>A quick reliability pulse rather than a heavy analytics dashboard.</translation>
    </message>
    <message>
        <source>Modes</source>
        <translation>Modes</translation>
    </message>
    <message>
        <source>Processing mode usage</source>
        <translation>Processing mode usage</translation>
    </message>
    <message>
        <source>Usage is grouped by the customer-visible processing mode.</source>
        <translation>Usage is grouped by the customer-visible processing mode.</translation>
    </message>
    <message>
        <source>statistics.no_data</source>
        <translation>No data for this period yet</translation>
    </message>
    <message>
        <source>%lld runs</source>
        <translation>%lld runs</translation>
    </message>
    <message>
        <source>Avg %@</source>
        <translation>Avg %@</translation>
    </message>
    <message>
        <source>Trends</source>
        <translation>Trends</translation>
    </message>
    <message>
        <source>Transcription activity</source>
        <translation>Transcription activity</translation>
    </message>
    <message>
        <source>Trend charts are deliberately lightweight and should not dominate the page.</source>
        <translation>Trend charts are deliberately lightweight and should not dominate the page.</translation>
    </message>
    <message>
        <source>statistics.daily_count</source>
        <translation>Transcriptions per day</translation>
    </message>
    <message>
        <source>statistics.daily_duration</source>
        <translation>Minutes per day</translation>
    </message>
    <message>
        <source>statistics_daily_storage_growth</source>
        <translation>Daily Storage Growth</translation>
    </message>
    <message>
        <source>Daily transcription count</source>
        <translation>Daily transcription count</translation>
    </message>
    <message>
        <source>Daily duration</source>
        <translation>Daily duration</translation>
    </message>
    <message>
        <source>Daily storage growth</source>
        <translation>Daily storage growth</translation>
    </message>
    <message>
        <source>statistics.duration_format_full</source>
        <translation>%lldh %lldm %llds</translation>
    </message>
</context>
</TS>
