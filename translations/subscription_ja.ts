<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Localizable</name>
    <message>
        <source>A Settings extension page for plan status, credit usage, portal management, and invoice guidance.</source>
        <translation>プランの状態とクレジットの使用量を確認し、サブスクリプションの管理や請求書の入手方法もここから案内します。</translation>
    </message>
    <message>
        <source>Back to Settings</source>
        <translation>設定に戻る</translation>
    </message>
    <message>
        <source>Entitled</source>
        <translation>有効</translation>
    </message>
    <message>
        <source>Free</source>
        <translation>無料</translation>
    </message>
    <message>
        <source>Loading subscription…</source>
        <translation>サブスクリプションを読み込み中…</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>再試行</translation>
    </message>
    <message>
        <source>Could not refresh billing. Showing the last known status; try again before changing your plan.</source>
        <translation>請求情報を更新できませんでした。前回取得した状態を表示しています。プランを変更する前にもう一度お試しください。</translation>
    </message>
    <message>
        <source>Secure checkout opened. Your plan will refresh when you return.</source>
        <translation>安全な決済ページを開きました。アプリに戻るとプランが更新されます。</translation>
    </message>
    <message>
        <source>Customer portal opened. Your plan will refresh when you return.</source>
        <translation>カスタマーポータルを開きました。アプリに戻るとプランが更新されます。</translation>
    </message>
    <message>
        <source>Settings &gt; Subscription &amp; Billing</source>
        <translation>設定 &gt; サブスクリプションと請求</translation>
    </message>
    <message>
        <source>Tindrel Unlimited</source>
        <translation>Tindrel 無制限プラン</translation>
    </message>
    <message>
        <source>Tindrel Pro</source>
        <translation>Tindrel Pro</translation>
    </message>
    <message>
        <source>Tindrel Free</source>
        <translation>Tindrel 無料プラン</translation>
    </message>
    <message>
        <source>Unlimited access is enabled for this account.</source>
        <translation>このアカウントは無制限でご利用いただけます。</translation>
    </message>
    <message>
        <source>Billing and invoice management are handled through the customer portal.</source>
        <translation>お支払いと請求書の管理はカスタマーポータルで行います。</translation>
    </message>
    <message>
        <source>Choose a monthly or yearly secure checkout to unlock higher limits and High Accuracy Mode.</source>
        <translation>月額または年額プランを安全な決済で購入すると、上限が引き上げられ、高精度モードも使えるようになります。</translation>
    </message>
    <message>
        <source>UNLIMITED</source>
        <translation>無制限</translation>
    </message>
    <message>
        <source>NO SUBSCRIPTION</source>
        <translation>未契約</translation>
    </message>
    <message>
        <source>Lifetime Access</source>
        <translation>永久利用</translation>
    </message>
    <message>
        <source>Manage Subscription</source>
        <translation>サブスクリプションを管理</translation>
    </message>
    <message>
        <source>Opening Portal…</source>
        <translation>ポータルを開いています…</translation>
    </message>
    <message>
        <source>Upgrade Monthly · $5/mo</source>
        <translation>月額でアップグレード · $5/月</translation>
    </message>
    <message>
        <source>Opening Checkout…</source>
        <translation>決済ページを開いています…</translation>
    </message>
    <message>
        <source>Upgrade Yearly · $50/yr</source>
        <translation>年額でアップグレード · $50/年</translation>
    </message>
    <message>
        <source>Refresh Status</source>
        <translation>状態を更新</translation>
    </message>
    <message>
        <source>Refreshing…</source>
        <translation>更新中…</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>使用状況</translation>
    </message>
    <message>
        <source>Transcription credits</source>
        <translation>文字起こしクレジット</translation>
    </message>
    <message>
        <source>Current backend exposes credit totals and usage, which remain the source of truth for this page.</source>
        <translation>クレジットの総数と使用量はサーバーの記録をそのまま表示しています。</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>無制限</translation>
    </message>
    <message>
        <source>credits remaining</source>
        <translation>クレジット残り</translation>
    </message>
    <message>
        <source>Used %lld</source>
        <translation>使用済み %lld</translation>
    </message>
    <message>
        <source>Total %lld</source>
        <translation>合計 %lld</translation>
    </message>
    <message>
        <source>Payment Method</source>
        <translation>お支払い方法</translation>
    </message>
    <message>
        <source>Managed in customer portal</source>
        <translation>カスタマーポータルで管理</translation>
    </message>
    <message>
        <source>Payment details, supported methods, and receipts are shown by the LemonSqueezy billing portal.</source>
        <translation>お支払いの詳細、利用できる支払い方法、領収書は LemonSqueezy の請求ポータルで確認できます。</translation>
    </message>
    <message>
        <source>No active paid entitlement</source>
        <translation>有効な有料プランはありません</translation>
    </message>
    <message>
        <source>Billing details available in portal</source>
        <translation>請求の詳細はポータルで確認できます</translation>
    </message>
    <message>
        <source>Payment method details remain in the provider portal and are not mirrored here.</source>
        <translation>支払い方法の詳細は決済サービスのポータルにあり、ここには表示されません。</translation>
    </message>
    <message>
        <source>Open Billing Portal</source>
        <translation>請求ポータルを開く</translation>
    </message>
    <message>
        <source>Available with Pro</source>
        <translation>Pro で利用可能</translation>
    </message>
    <message>
        <source>Billing History</source>
        <translation>請求履歴</translation>
    </message>
    <message>
        <source>Invoices and receipts</source>
        <translation>請求書と領収書</translation>
    </message>
    <message>
        <source>The macOS client does not yet receive invoice line items directly, so invoice downloads route through the billing portal.</source>
        <translation>デスクトップアプリではまだ請求書の明細を直接取得できないため、請求書は請求ポータルからダウンロードします。</translation>
    </message>
    <message>
        <source>Lifetime access</source>
        <translation>永久利用</translation>
    </message>
    <message>
        <source>Lifetime access does not require subscription portal management.</source>
        <translation>永久利用のため、サブスクリプションポータルでの管理は不要です。</translation>
    </message>
    <message>
        <source>Not Required</source>
        <translation>不要</translation>
    </message>
    <message>
        <source>No paid invoices yet</source>
        <translation>有料の請求書はまだありません</translation>
    </message>
    <message>
        <source>Receipts will be available here after a Pro checkout completes.</source>
        <translation>Pro の購入が完了すると、ここから領収書を入手できます。</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>アップグレード</translation>
    </message>
    <message>
        <source>Open invoice archive</source>
        <translation>請求書の一覧を開く</translation>
    </message>
    <message>
        <source>Use the customer portal to download past receipts and invoices.</source>
        <translation>過去の領収書や請求書はカスタマーポータルからダウンロードできます。</translation>
    </message>
    <message>
        <source>Open Portal</source>
        <translation>ポータルを開く</translation>
    </message>
    <message>
        <source>Opening…</source>
        <translation>開いています…</translation>
    </message>
    <message>
        <source>Need a specific invoice?</source>
        <translation>特定の請求書が必要ですか？</translation>
    </message>
    <message>
        <source>Legacy support address: %@. Use it if you cannot locate a receipt.</source>
        <translation>旧サポート窓口：%@。領収書が見つからない場合はこちらへご連絡ください。</translation>
    </message>
    <message>
        <source>Email Legacy Support</source>
        <translation>旧サポートにメール</translation>
    </message>
</context>
</TS>
