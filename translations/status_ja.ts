<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Localizable</name>
    <message>
        <source>status.recording</source>
        <translation>録音中…</translation>
    </message>
    <message>
        <source>status.recording_failed</source>
        <translation>録音を開始できませんでした：%@</translation>
    </message>
    <message>
        <source>status.recording_finished</source>
        <translation>録音が終了しました（%d 秒、%lld バイト）。</translation>
    </message>
    <message>
        <source>status.stopped_by_limit</source>
        <translation>上限の %@ に達したため録音を停止しました。</translation>
    </message>
    <message>
        <source>status.recording_no_file</source>
        <translation>録音ファイルが見つかりません。</translation>
    </message>
    <message>
        <source>status.processing</source>
        <translation>もう一度文字起こししています…</translation>
    </message>
    <message>
        <source>status.upload_retrying</source>
        <translation>アップロードに失敗しました。再試行しています（%d/%d）…</translation>
    </message>
    <message>
        <source>status.transcription_retrying</source>
        <translation>文字起こしサービスが混み合っています。再試行しています（%d/%d）…</translation>
    </message>
    <message>
        <source>status.success</source>
        <translation>文字起こしが完了し、クリップボードにコピーしました。</translation>
    </message>
    <message>
        <source>status.transcription_failed</source>
        <translation>録音を文字起こしできませんでした：%@</translation>
    </message>
    <message>
        <source>status.session_not_remembered</source>
        <translation>サインインしましたが、このコンピュータにサインイン情報を保存できませんでした。次回はもう一度サインインが必要です。</translation>
    </message>
</context>
</TS>
