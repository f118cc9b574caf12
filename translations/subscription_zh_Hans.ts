<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Localizable</name>
    <message>
        <source>A Settings extension page for plan status, credit usage, portal management, and invoice guidance.</source>
        <translation>在设置中查看套餐状态和积分用量，管理订阅，并了解如何获取发票。</translation>
    </message>
    <message>
        <source>Back to Settings</source>
        <translation>返回设置</translation>
    </message>
    <message>
        <source>Entitled</source>
        <translation>已开通</translation>
    </message>
    <message>
        <source>Free</source>
        <translation>免费版</translation>
    </message>
    <message>
        <source>Loading subscription…</source>
        <translation>正在加载订阅信息…</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Could not refresh billing. Showing the last known status; try again before changing your plan.</source>
        <translation>无法刷新账单信息。当前显示的是上次获取的状态，更改套餐前请重试。</translation>
    </message>
    <message>
        <source>Secure checkout opened. Your plan will refresh when you return.</source>
        <translation>已打开安全结账页面。返回应用后将自动刷新套餐。</translation>
    </message>
    <message>
        <source>Customer portal opened. Your plan will refresh when you return.</source>
        <translation>已打开客户门户。返回应用后将自动刷新套餐。</translation>
    </message>
    <message>
        <source>Settings &gt; Subscription &amp; Billing</source>
        <translation>设置 &gt; 订阅与账单</translation>
    </message>
    <message>
        <source>Tindrel Unlimited</source>
        <translation>Tindrel 无限版</translation>
    </message>
    <message>
        <source>Tindrel Pro</source>
        <translation>Tindrel Pro</translation>
    </message>
    <message>
        <source>Tindrel Free</source>
        <translation>Tindrel 免费版</translation>
    </message>
    <message>
        <source>Unlimited access is enabled for this account.</source>
        <translation>此账户已开通无限使用权限。</translation>
    </message>
    <message>
        <source>Billing and invoice management are handled through the customer portal.</source>
        <translation>账单和发票通过客户门户管理。</translation>
    </message>
    <message>
        <source>Choose a monthly or yearly secure checkout to unlock higher limits and High Accuracy Mode.</source>
        <translation>选择按月或按年安全结账，即可解锁更高额度和高精度模式。</translation>
    </message>
    <message>
        <source>UNLIMITED</source>
        <translation>无限</translation>
    </message>
    <message>
        <source>NO SUBSCRIPTION</source>
        <translation>未订阅</translation>
    </message>
    <message>
        <source>Lifetime Access</source>
        <translation>终身使用</translation>
    </message>
    <message>
        <source>Manage Subscription</source>
        <translation>管理订阅</translation>
    </message>
    <message>
        <source>Opening Portal…</source>
        <translation>正在打开门户…</translation>
    </message>
    <message>
        <source>Upgrade Monthly · $5/mo</source>
        <translation>按月升级 · $5/月</translation>
    </message>
    <message>
        <source>Opening Checkout…</source>
        <translation>正在打开结账页面…</translation>
    </message>
    <message>
        <source>Upgrade Yearly · $50/yr</source>
        <translation>按年升级 · $50/年</translation>
    </message>
    <message>
        <source>Refresh Status</source>
        <translation>刷新状态</translation>
    </message>
    <message>
        <source>Refreshing…</source>
        <translation>正在刷新…</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>用量</translation>
    </message>
    <message>
        <source>Transcription credits</source>
        <translation>转写积分</translation>
    </message>
    <message>
        <source>Current backend exposes credit totals and usage, which remain the source of truth for this page.</source>
        <translation>积分总量和用量直接来自服务器，以服务器记录为准。</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>无限</translation>
    </message>
    <message>
        <source>credits remaining</source>
        <translation>积分可用</translation>
    </message>
    <message>
        <source>Used %lld</source>
        <translation>已用 %lld</translation>
    </message>
    <message>
        <source>Total %lld</source>
        <translation>总计 %lld</translation>
    </message>
    <message>
        <source>Payment Method</source>
        <translation>支付方式</translation>
    </message>
    <message>
        <source>Managed in customer portal</source>
        <translation>在客户门户中管理</translation>
    </message>
    <message>
        <source>Payment details, supported methods, and receipts are shown by the LemonSqueezy billing portal.</source>
        <translation>付款详情、支持的支付方式和收据均在 LemonSqueezy 账单门户中查看。</translation>
    </message>
    <message>
        <source>No active paid entitlement</source>
        <translation>暂无有效的付费套餐</translation>
    </message>
    <message>
        <source>Billing details available in portal</source>
        <translation>可在门户中查看账单详情</translation>
    </message>
    <message>
        <source>Payment method details remain in the provider portal and are not mirrored here.</source>
        <translation>支付方式详情保存在服务商的门户中，不会同步到这里。</translation>
    </message>
    <message>
        <source>Open Billing Portal</source>
        <translation>打开账单门户</translation>
    </message>
    <message>
        <source>Available with Pro</source>
        <translation>Pro 版可用</translation>
    </message>
    <message>
        <source>Billing History</source>
        <translation>账单记录</translation>
    </message>
    <message>
        <source>Invoices and receipts</source>
        <translation>发票和收据</translation>
    </message>
    <message>
        <source>The macOS client does not yet receive invoice line items directly, so invoice downloads route through the billing portal.</source>
        <translation>桌面客户端暂时无法直接获取发票明细，请通过账单门户下载发票。</translation>
    </message>
    <message>
        <source>Lifetime access</source>
        <translation>终身使用</translation>
    </message>
    <message>
        <source>Lifetime access does not require subscription portal management.</source>
        <translation>终身使用无需在订阅门户中管理。</translation>
    </message>
    <message>
        <source>Not Required</source>
        <translation>无需操作</translation>
    </message>
    <message>
        <source>No paid invoices yet</source>
        <translation>暂无付费发票</translation>
    </message>
    <message>
        <source>Receipts will be available here after a Pro checkout completes.</source>
        <translation>完成 Pro 结账后，即可在这里获取收据。</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Open invoice archive</source>
        <translation>打开发票存档</translation>
    </message>
    <message>
        <source>Use the customer portal to download past receipts and invoices.</source>
        <translation>在客户门户中下载以往的收据和发票。</translation>
    </message>
    <message>
        <source>Open Portal</source>
        <translation>打开门户</translation>
    </message>
    <message>
        <source>Opening…</source>
        <translation>正在打开…</translation>
    </message>
    <message>
        <source>Need a specific invoice?</source>
        <translation>需要某张发票？</translation>
    </message>
    <message>
        <source>Legacy support address: %@. Use it if you cannot locate a receipt.</source>
        <translation>旧版支持邮箱：%@。如果找不到收据，请发邮件到这个地址。</translation>
    </message>
    <message>
        <source>Email Legacy Support</source>
        <translation>发邮件给旧版支持</translation>
    </message>
</context>
</TS>
