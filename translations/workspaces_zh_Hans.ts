<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>Search, review, copy, refresh, and remove transcription records without leaving the main workspace.</source>
        <translation>在主工作区内搜索、查看、复制、刷新和删除转写记录。</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>同步中</translation>
    </message>
    <message>
        <source>%lld new</source>
        <translation>%lld 条新记录</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>筛选</translation>
    </message>
    <message>
        <source>Find the right transcript quickly</source>
        <translation>快速找到所需的转写</translation>
    </message>
    <message>
        <source>Keyword, date range, pagination, and new-record checking stay available in the primary workspace.</source>
        <translation>关键词、日期范围、分页和新记录检查都在主工作区中。</translation>
    </message>
    <message>
        <source>Hide Filters</source>
        <translation>隐藏筛选</translation>
    </message>
    <message>
        <source>Show Filters</source>
        <translation>显示筛选</translation>
    </message>
    <message>
        <source>history.button.check_new</source>
        <translation>检查新记录</translation>
    </message>
    <message>
        <source>history.placeholder.keyword</source>
        <translation>按关键词搜索</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>End</source>
        <translation>结束</translation>
    </message>
    <message>
        <source>history.button.apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>history.button.clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Show deleted records</source>
        <translation>显示已删除的记录</translation>
    </message>
    <message>
        <source>%lld new records available</source>
        <translation>有 %lld 条新记录</translation>
    </message>
    <message>
        <source>Refresh Now</source>
        <translation>立即刷新</translation>
    </message>
    <message>
        <source>History</source>
        <translation>历史</translation>
    </message>
    <message>
        <source>No transcription records</source>
        <translation>暂无转写记录</translation>
    </message>
    <message>
        <source>Start from Recording, finish one capture, and new items will appear here.</source>
        <translation>在“录音”中完成一次录制，新记录就会显示在这里。</translation>
    </message>
    <message>
        <source>No transcript text saved</source>
        <translation>未保存转写文本</translation>
    </message>
    <message>
        <source>%llds</source>
        <translation>%lld 秒</translation>
    </message>
    <message>
        <source>history.button.copy_text</source>
        <translation>复制文本</translation>
    </message>
    <message>
        <source>history.button.refresh_link</source>
        <translation>刷新链接</translation>
    </message>
    <message>
        <source>history.button.delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>history.button.previous</source>
        <translation>上一页</translation>
    </message>
    <message>
        <source>history.button.next</source>
        <translation>下一页</translation>
    </message>
    <message>
        <source>history.page_info</source>
        <translation>第 %lld 页，共 %lld 页</translation>
    </message>
    <message>
        <source>Delete record?</source>
        <translation>删除这条记录？</translation>
    </message>
    <message>
        <source>This transcription record will be removed from your history list. The action cannot be undone from the current UI.</source>
        <translation>这条转写记录将从历史列表中移除，且无法在当前界面撤销。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Delete Record</source>
        <translation>删除记录</translation>
    </message>
    <message>
        <source>message.toast.no_new_records</source>
        <translation>没有新记录</translation>
    </message>
    <message>
        <source>message.toast.copied</source>
        <translation>已复制到剪贴板</translation>
    </message>
    <message>
        <source>message.toast.audio_refreshed</source>
        <translation>音频链接已刷新</translation>
    </message>
    <message>
        <source>message.toast.deleted</source>
        <translation>记录已删除</translation>
    </message>
    <message>
        <source>history.audio.failed</source>
        <translation>无法播放这段录音。</translation>
    </message>
    <message>
        <source>history.audio.link_failed</source>
        <translation>无法刷新音频链接。</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Playback position</source>
        <translation>播放进度</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>关键词</translation>
    </message>
    <message>
        <source>A lightweight operational view of usage, duration, success rate, and mode mix.</source>
        <translation>轻量的使用概览：用量、时长、成功率与模式分布。</translation>
    </message>
    <message>
        <source>Trends On</source>
        <translation>显示趋势</translation>
    </message>
    <message>
        <source>Overview Only</source>
        <translation>仅概览</translation>
    </message>
    <message>
        <source>Time range</source>
        <translation>时间范围</translation>
    </message>
    <message>
        <source>Choose the reporting window</source>
        <translation>选择统计时间段</translation>
    </message>
    <message>
        <source>Overview metrics stay primary. Trend charts remain secondary support.</source>
        <translation>以概览指标为主，趋势图表作为补充。</translation>
    </message>
    <message>
        <source>Show trend section</source>
        <translation>显示趋势图</translation>
    </message>
    <message>
        <source>Selected</source>
        <translation>已选择</translation>
    </message>
    <message>
        <source>statistics.loading</source>
        <translation>正在加载…</translation>
    </message>
    <message>
        <source>statistics.overview</source>
        <translation>概览</translation>
    </message>
    <message>
        <source>Today %lld · %@ · %@</source>
        <translation>今天 %lld 条 · %@ · %@</translation>
    </message>
    <message>
        <source>statistics.total_transcriptions</source>
        <translation>转写总数</translation>
    </message>
    <message>
        <source>statistics.this_week_count</source>
        <translation>本周 %lld 条</translation>
    </message>
    <message>
        <source>statistics.total_duration</source>
        <translation>总时长</translation>
    </message>
    <message>
        <source>statistics.average_duration</source>
        <translation>平均 %@</translation>
    </message>
    <message>
        <source>statistics.storage_usage</source>
        <translation>存储用量</translation>
    </message>
    <message>
        <source>statistics.storage_subtitle</source>
        <translation>服务器上保存的音频</translation>
    </message>
    <message>
        <source>statistics.success_rate</source>
        <translation>成功率</translation>
    </message>
    <message>
        <source>Healthy transcription completion signal</source>
        <translation>转写完成情况的健康指标</translation>
    </message>
    <message>
        <source>Health</source>
        <translation>健康度</translation>
    </message>
    <message>
        <source>Success rate</source>
        <translation>成功率</translation>
    </message>
    <message>
        <source>A quick reliability pulse rather than a heavy analytics dashboard.</source>
        <translation>快速了解可靠性，而非繁重的分析面板。</translation>
    </message>
    <message>
        <source>Modes</source>
        <translation>模式</translation>
    </message>
    <message>
        <source>Processing mode usage</source>
        <translation>处理模式使用情况</translation>
    </message>
    <message>
        <source>Usage is grouped by the customer-visible processing mode.</source>
        <translation>按用户可见的处理模式分组统计。</translation>
    </message>
    <message>
        <source>statistics.no_data</source>
        <translation>该时间段暂无数据</translation>
    </message>
    <message>
        <source>%lld runs</source>
        <translation>%lld 次</translation>
    </message>
    <message>
        <source>Avg %@</source>
        <translation>平均 %@</translation>
    </message>
    <message>
        <source>Trends</source>
        <translation>趋势</translation>
    </message>
    <message>
        <source>Transcription activity</source>
        <translation>转写活动</translation>
    </message>
    <message>
        <source>Trend charts are deliberately lightweight and should not dominate the page.</source>
        <translation>趋势图刻意保持简洁，不喧宾夺主。</translation>
    </message>
    <message>
        <source>statistics.daily_count</source>
        <translation>每日转写数</translation>
    </message>
    <message>
        <source>statistics.daily_duration</source>
        <translation>每日时长（分钟）</translation>
    </message>
    <message>
        <source>statistics_daily_storage_growth</source>
        <translation>每日存储增长</translation>
    </message>
    <message>
        <source>Daily transcription count</source>
        <translation>每日转写次数</translation>
    </message>
    <message>
        <source>Daily duration</source>
        <translation>每日时长</translation>
    </message>
    <message>
        <source>Daily storage growth</source>
        <translation>每日存储增长</translation>
    </message>
    <message>
        <source>statistics.duration_format_full</source>
        <translation>%lld小时%lld分%lld秒</translation>
    </message>
</context>
</TS>
