<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>status.recording</source>
        <translation>正在录音…</translation>
    </message>
    <message>
        <source>status.recording_failed</source>
        <translation>无法开始录音：%@</translation>
    </message>
    <message>
        <source>status.recording_finished</source>
        <translation>录音完成：%d 秒，%lld 字节。</translation>
    </message>
    <message>
        <source>status.stopped_by_limit</source>
        <translation>已达到 %@ 的时长上限，录音已停止。</translation>
    </message>
    <message>
        <source>status.recording_no_file</source>
        <translation>找不到录音文件。</translation>
    </message>
    <message>
        <source>status.processing</source>
        <translation>正在重新转写…</translation>
    </message>
    <message>
        <source>status.upload_retrying</source>
        <translation>上传失败，正在重试（第 %d 次，共 %d 次）…</translation>
    </message>
    <message>
        <source>status.transcription_retrying</source>
        <translation>转写服务繁忙，正在重试（第 %d 次，共 %d 次）…</translation>
    </message>
    <message>
        <source>status.success</source>
        <translation>转写完成，已复制到剪贴板。</translation>
    </message>
    <message>
        <source>status.transcription_failed</source>
        <translation>无法转写这段录音：%@</translation>
    </message>
    <message>
        <source>status.session_not_remembered</source>
        <translation>已登录，但无法在这台电脑上保存登录信息：下次需要重新登录。</translation>
    </message>
</context>
</TS>
