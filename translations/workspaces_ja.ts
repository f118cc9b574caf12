<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Localizable</name>
    <message>
        <source>Search, review, copy, refresh, and remove transcription records without leaving the main workspace.</source>
        <translation>メイン画面のまま、文字起こし記録の検索・確認・コピー・更新・削除ができます。</translation>
    </message>
    <message>
        <source>Syncing</source>
        <translation>同期中</translation>
    </message>
    <message>
        <source>%lld new</source>
        <translation>新着 %lld 件</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>フィルター</translation>
    </message>
    <message>
        <source>Find the right transcript quickly</source>
        <translation>目的の文字起こしをすばやく検索</translation>
    </message>
    <message>
        <source>Keyword, date range, pagination, and new-record checking stay available in the primary workspace.</source>
        <translation>キーワード・期間・ページ送り・新着確認をこの画面で行えます。</translation>
    </message>
    <message>
        <source>Hide Filters</source>
        <translation>フィルターを隠す</translation>
    </message>
    <message>
        <source>Show Filters</source>
        <translation>フィルターを表示</translation>
    </message>
    <message>
        <source>history.button.check_new</source>
        <translation>新着を確認</translation>
    </message>
    <message>
        <source>history.placeholder.keyword</source>
        <translation>キーワードで検索</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>End</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>history.button.apply</source>
        <translation>適用</translation>
    </message>
    <message>
        <source>history.button.clear</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>Show deleted records</source>
        <translation>削除済みの記録を表示</translation>
    </message>
    <message>
        <source>%lld new records available</source>
        <translation>新しい記録が %lld 件あります</translation>
    </message>
    <message>
        <source>Refresh Now</source>
        <translation>今すぐ更新</translation>
    </message>
    <message>
        <source>History</source>
        <translation>履歴</translation>
    </message>
    <message>
        <source>No transcription records</source>
        <translation>文字起こしの記録はありません</translation>
    </message>
    <message>
        <source>Start from Recording, finish one capture, and new items will appear here.</source>
        <translation>「録音」で一度録音を終えると、ここに記録が表示されます。</translation>
    </message>
    <message>
        <source>No transcript text saved</source>
        <translation>文字起こしのテキストは保存されていません</translation>
    </message>
    <message>
        <source>%llds</source>
        <translation>%lld 秒</translation>
    </message>
    <message>
        <source>history.button.copy_text</source>
        <translation>テキストをコピー</translation>
    </message>
    <message>
        <source>history.button.refresh_link</source>
        <translation>リンクを更新</translation>
    </message>
    <message>
        <source>history.button.delete</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>history.button.previous</source>
        <translation>前へ</translation>
    </message>
    <message>
        <source>history.button.next</source>
        <translation>次へ</translation>
    </message>
    <message>
        <source>history.page_info</source>
        <translation>%lld / %lld ページ</translation>
    </message>
    <message>
        <source>Delete record?</source>
        <translation>この記録を削除しますか？</translation>
    </message>
    <message>
        <source>This transcription record will be removed from your history list. The action cannot be undone from the current UI.</source>
        <translation>この文字起こしの記録は履歴から削除されます。この画面からは元に戻せません。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Delete Record</source>
        <translation>記録を削除</translation>
    </message>
    <message>
        <source>message.toast.no_new_records</source>
        <translation>新しい記録はありません</translation>
    </message>
    <message>
        <source>message.toast.copied</source>
        <translation>クリップボードにコピーしました</translation>
    </message>
    <message>
        <source>message.toast.audio_refreshed</source>
        <translation>音声リンクを更新しました</translation>
    </message>
    <message>
        <source>message.toast.deleted</source>
        <translation>記録を削除しました</translation>
    </message>
    <message>
        <source>history.audio.failed</source>
        <translation>この録音を再生できませんでした。</translation>
    </message>
    <message>
        <source>history.audio.link_failed</source>
        <translation>音声リンクを更新できませんでした。</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>再生</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>一時停止</translation>
    </message>
    <message>
        <source>Playback position</source>
        <translation>再生位置</translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation>キーワード</translation>
    </message>
    <message>
        <source>A lightweight operational view of usage, duration, success rate, and mode mix.</source>
        <translation>使用量・時間・成功率・モード構成をひと目で確認できる簡易ビューです。</translation>
    </message>
    <message>
        <source>Trends On</source>
        <translation>トレンド表示中</translation>
    </message>
    <message>
        <source>Overview Only</source>
        <translation>概要のみ</translation>
    </message>
    <message>
        <source>Time range</source>
        <translation>期間</translation>
    </message>
    <message>
        <source>Choose the reporting window</source>
        <translation>集計期間を選択</translation>
    </message>
    <message>
        <source>Overview metrics stay primary. Trend charts remain secondary support.</source>
        <translation>概要の指標が中心で、トレンドグラフは補足です。</translation>
    </message>
    <message>
        <source>Show trend section</source>
        <translation>トレンドを表示</translation>
    </message>
    <message>
        <source>Selected</source>
        <translation>選択中</translation>
    </message>
    <message>
        <source>statistics.loading</source>
        <translation>読み込み中…</translation>
    </message>
    <message>
        <source>statistics.overview</source>
        <translation>概要</translation>
    </message>
    <message>
        <source>Today %lld · %@ · %@</source>
        <translation>今日 %lld 件 · %@ · %@</translation>
    </message>
    <message>
        <source>statistics.total_transcriptions</source>
        <translation>文字起こし件数</translation>
    </message>
    <message>
        <source>statistics.this_week_count</source>
        <translation>今週 %lld 件</translation>
    </message>
    <message>
        <source>statistics.total_duration</source>
        <translation>合計時間</translation>
    </message>
    <message>
        <source>statistics.average_duration</source>
        <translation>平均 %@</translation>
    </message>
    <message>
        <source>statistics.storage_usage</source>
        <translation>ストレージ</translation>
    </message>
    <message>
        <source>statistics.storage_subtitle</source>
        <translation>サーバーに保存された音声</translation>
    </message>
    <message>
        <source>statistics.success_rate</source>
        <translation>成功率</translation>
    </message>
    <message>
        <source>Healthy transcription completion signal</source>
        <translation>文字起こしの完了状況を示す指標</translation>
    </message>
    <message>
        <source>Health</source>
        <translation>健全性</translation>
    </message>
    <message>
        <source>Success rate</source>
        <translation>成功率</translation>
    </message>
    <message>
        <source>A quick reliability pulse rather than a heavy analytics dashboard.</source>
        <translation>本格的な分析ではなく、信頼性をさっと確認するための指標です。</translation>
    </message>
    <message>
        <source>Modes</source>
        <translation>モード</translation>
    </message>
    <message>
        <source>Processing mode usage</source>
        <translation>処理モードの利用状況</translation>
    </message>
    <message>
        <source>Usage is grouped by the customer-visible processing mode.</source>
        <translation>ユーザーに表示される処理モードごとに集計しています。</translation>
    </message>
    <message>
        <source>statistics.no_data</source>
        <translation>この期間のデータはまだありません</translation>
    </message>
    <message>
        <source>%lld runs</source>
        <translation>%lld 回</translation>
    </message>
    <message>
        <source>Avg %@</source>
        <translation>平均 %@</translation>
    </message>
    <message>
        <source>Trends</source>
        <translation>トレンド</translation>
    </message>
    <message>
        <source>Transcription activity</source>
        <translation>文字起こしの推移</translation>
    </message>
    <message>
        <source>Trend charts are deliberately lightweight and should not dominate the page.</source>
        <translation>トレンドグラフは控えめな補足表示です。</translation>
    </message>
    <message>
        <source>statistics.daily_count</source>
        <translation>1日あたりの件数</translation>
    </message>
    <message>
        <source>statistics.daily_duration</source>
        <translation>1日あたりの時間（分）</translation>
    </message>
    <message>
        <source>statistics_daily_storage_growth</source>
        <translation>1日あたりのストレージ増加</translation>
    </message>
    <message>
        <source>Daily transcription count</source>
        <translation>日ごとの件数</translation>
    </message>
    <message>
        <source>Daily duration</source>
        <translation>日ごとの時間</translation>
    </message>
    <message>
        <source>Daily storage growth</source>
        <translation>日ごとの増加量</translation>
    </message>
    <message>
        <source>statistics.duration_format_full</source>
        <translation>%lld時間%lld分%lld秒</translation>
    </message>
</context>
</TS>
