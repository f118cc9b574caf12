-- Credits: the monthly periods, a lapsing plan, the charge under concurrent requests (two
-- real sessions through dblink), silence that costs nothing, and idempotency claims.
select plan(16);

-- Committed, so that the second session sees the account; removed at the end (and first,
-- after a run that stopped half-way).
delete from auth.users where id = 'bbbbbbbb-0000-0000-0000-000000000001';
insert into auth.users (id, email) values ('bbbbbbbb-0000-0000-0000-000000000001', 'credits@example.com');
insert into public.subscriptions (user_id, plan, status, started_at, credits_total)
values ('bbbbbbbb-0000-0000-0000-000000000001', 'free', 'active', now(), 10);

select results_eq(
  $$ select p.period_start, p.period_end from (values
       ('2026-01-31 10:00+00'::timestamptz, '2026-02-15 00:00+00'::timestamptz, 1),
       ('2026-01-31 10:00+00', '2026-03-01 00:00+00', 1),
       ('2026-01-15 00:00+00', '2026-01-15 00:00+00', 1),
       ('2025-03-10 00:00+00', '2026-05-01 00:00+00', 12)) v(anchor, at, months),
     lateral private.monthly_period(v.anchor, v.at, v.months) p $$,
  $$ values ('2026-01-31 10:00+00'::timestamptz, '2026-02-28 10:00+00'::timestamptz),
            ('2026-02-28 10:00+00', '2026-03-31 10:00+00'),
            ('2026-01-15 00:00+00', '2026-02-15 00:00+00'),
            ('2026-03-10 00:00+00', '2027-03-10 00:00+00') $$,
  'monthly periods clamp to the month''s last day and step by the plan''s months');

select results_eq(
  $$ select private.credit_cost(m, s) from (values ('fast', 2.5::float8), ('fast', 0.2), ('high_accuracy', 3.0),
     ('', 4.1), ('fast', 'NaN'::float8)) v(m, s) $$,
  $$ values (3::bigint), (1), (9), (5), (1) $$,
  'a charge is the rate per started second, one second at least');

-- A paid plan that was cancelled keeps access until its end, then lapses to the free plan.
delete from auth.users where id = 'bbbbbbbb-0000-0000-0000-000000000002';
insert into auth.users (id, email) values ('bbbbbbbb-0000-0000-0000-000000000002', 'lapse@example.com');
insert into public.subscriptions (user_id, plan, status, renews, started_at, paid_through_at, access_ends_at)
values ('bbbbbbbb-0000-0000-0000-000000000002', 'monthly', 'cancelled', false, now() - interval '40 days',
        now() + interval '2 days', now() + interval '2 days');
select is(private.entitlement_of('bbbbbbbb-0000-0000-0000-000000000002', now()) ->> 'plan', 'monthly',
  'a cancelled plan serves until its end');
select is(private.entitlement_of('bbbbbbbb-0000-0000-0000-000000000002', now() + interval '3 days')
  - array['credit_period_start', 'credit_period_end', 'paid_through_at', 'access_ends_at'],
  '{"plan": "free", "lapsed": true, "status": "expired", "entitled": false, "renewing": false,
    "plan_code": "monthly", "credits_left": 600, "credits_used": 0, "is_unlimited": false, "credits_total": 600,
    "provider_status": "cancelled", "billing_interval": "month", "effective_status": "expired",
    "has_paid_subscription": true, "entitlement_revoked_reason": "subscription_expired"}'::jsonb,
  'and then lapses to the free plan');
select is(private.transcription_refusal_of('bbbbbbbb-0000-0000-0000-000000000002', 'high_accuracy', 2,
  now() + interval '3 days') ->> 'code', 'entitlement_inactive', 'its premium mode is then inactive');
select is(private.transcription_refusal_of('bbbbbbbb-0000-0000-0000-000000000001', 'high_accuracy', 2, now())
  ->> 'code', 'entitlement_required', 'the free plan has no premium mode');
delete from auth.users where id = 'bbbbbbbb-0000-0000-0000-000000000002';

-- Two requests of the same user at once: the second waits for the first one's charge and
-- sees it, so 10 credits never pay for two 6-second transcriptions.
select dblink_connect('first', format('host=127.0.0.1 port=%s dbname=%s user=postgres',
  current_setting('port'), current_database()));
select dblink_connect('second', format('host=127.0.0.1 port=%s dbname=%s user=postgres',
  current_setting('port'), current_database()));
select dblink_exec(c, 'begin') from unnest(array['first', 'second']) c;
select t.* from unnest(array['first', 'second']) c, dblink(c, $q$ select set_config('role', 'authenticated', true),
  set_config('request.jwt.claims', '{"sub": "bbbbbbbb-0000-0000-0000-000000000001"}', true) $q$) t(r text, c text);
select is((select r from dblink('first', $q$ select private.record_transcription(null,
  'bbbbbbbb-0000-0000-0000-000000000001/1.m4a', 'six seconds', 6, 'fast', 10, 'u')::text $q$) t(r text))::jsonb ? 'transcription_id',
  true, 'the first request is charged');
select dblink_send_query('second', $q$ select private.record_transcription(null,
  'bbbbbbbb-0000-0000-0000-000000000001/2.m4a', 'six more', 6, 'fast', 10, 'u')::text $q$);
select pg_sleep(0.5);
select is(dblink_is_busy('second'), 1, 'the second waits for the first one''s charge');
select dblink_exec('first', 'commit');
select is((select r from dblink_get_result('second') t(r text))::jsonb #>> '{refusal,code}', 'quota_exceeded',
  'and is refused: the credits are spent');
select dblink_get_result('second');
-- Silence costs nothing, so it is stored even with no credits left.
select is((select r from dblink('second', $q$ select private.record_transcription(null,
  'bbbbbbbb-0000-0000-0000-000000000001/3.m4a', E' \n', 6, 'fast', 10, 'u')::text $q$) t(r text))::jsonb ? 'transcription_id',
  true, 'an empty transcript is stored without credits');
select dblink_exec('second', 'commit');
select is((select array_agg(credits order by transcription_id) from public.credit_charges
           where user_id = 'bbbbbbbb-0000-0000-0000-000000000001'), array[6, 0]::bigint[],
  'one charge of 6 and one of 0');
select dblink_disconnect(c) from unnest(array['first', 'second']) c;

-- Idempotency claims: running, completed, taken over after the lease, free again once released
-- or once its transcription was deleted.
set role authenticated;
do $$ begin perform set_config('request.jwt.claims', '{"sub": "bbbbbbbb-0000-0000-0000-000000000001"}', false); end $$;
select is(private.claim_idempotency_key('key-1', 'bbbbbbbb-0000-0000-0000-000000000001/4.m4a', 300) ->> 'state',
  'claimed', 'a new key is claimed');
select is(private.claim_idempotency_key('key-1', 'bbbbbbbb-0000-0000-0000-000000000001/5.m4a', 300) ->> 'state',
  'running', 'a claimed key is running for everyone else');
select is(private.claim_idempotency_key('key-1', 'bbbbbbbb-0000-0000-0000-000000000001/5.m4a', 0) ->> 'state',
  'claimed', 'a claim past its lease is taken over');
select private.record_transcription('key-1', 'bbbbbbbb-0000-0000-0000-000000000001/5.m4a', '', 1, 'fast', 10, 'u');
select is(private.claim_idempotency_key('key-1', 'bbbbbbbb-0000-0000-0000-000000000001/6.m4a', 300) - 'transcription_id',
  '{"state": "completed", "store_key": "bbbbbbbb-0000-0000-0000-000000000001/5.m4a"}'::jsonb,
  'a completed key names its transcription and recording');
select private.delete_transcription((select max(id) from public.transcriptions));
select is(private.claim_idempotency_key('key-1', 'bbbbbbbb-0000-0000-0000-000000000001/6.m4a', 300) ->> 'state',
  'claimed', 'a deleted transcription frees its key');
reset role;

delete from auth.users where id = 'bbbbbbbb-0000-0000-0000-000000000001';
select * from finish();
