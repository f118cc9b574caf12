-- Row-level security as each role, the storage folder policies, and what deleting an account
-- takes with it. Runs in a transaction that is rolled back.
begin;
select plan(22);

insert into auth.users (id, email) values
  ('aaaaaaaa-0000-0000-0000-000000000001', 'one@example.com'),
  ('aaaaaaaa-0000-0000-0000-000000000002', 'two@example.com');

-- Data for both users, written as the service role would.
insert into public.transcriptions (user_id, text, duration, mode, file_size, store_key) values
  ('aaaaaaaa-0000-0000-0000-000000000001', 'one says', 3, 'fast', 100, 'aaaaaaaa-0000-0000-0000-000000000001/a.m4a'),
  ('aaaaaaaa-0000-0000-0000-000000000002', 'two says', 4, 'fast', 200, 'aaaaaaaa-0000-0000-0000-000000000002/b.m4a');
insert into public.transcription_failures (user_id, mode) values ('aaaaaaaa-0000-0000-0000-000000000002', 'fast');
insert into public.subscriptions (user_id, plan, status, renews, started_at) values
  ('aaaaaaaa-0000-0000-0000-000000000002', 'monthly', 'active', true, now());
insert into public.credit_charges values
  (999001, 'aaaaaaaa-0000-0000-0000-000000000002', now(), 'fast', 4, 4);
insert into public.billing_events values ('evt-1', 'aaaaaaaa-0000-0000-0000-000000000002', 'subscription_created', now());
insert into public.retention_settings values ('aaaaaaaa-0000-0000-0000-000000000002', 3, 30, now());
insert into public.upload_slots (user_id, store_key, file_size, content_type, expires_at) values
  ('aaaaaaaa-0000-0000-0000-000000000002', 'aaaaaaaa-0000-0000-0000-000000000002/c.m4a', 10, 'audio/m4a',
   now() + interval '1 hour');
insert into public.devices (user_id, device_id) values ('aaaaaaaa-0000-0000-0000-000000000002', 'dev-2');
insert into public.idempotency_keys (user_id, key, state, store_key) values
  ('aaaaaaaa-0000-0000-0000-000000000002', 'k-2', 'running', 'aaaaaaaa-0000-0000-0000-000000000002/b.m4a');

select is(
  (select count(*)::integer from pg_tables t
   where t.schemaname in ('public', 'private') and not t.rowsecurity),
  0, 'every table has row-level security');

-- As user one: none of user two's rows in any table.
set local role authenticated;
do $$ begin perform set_config('request.jwt.claims', '{"sub": "aaaaaaaa-0000-0000-0000-000000000001", "role": "authenticated"}', true); end $$;

select is((select count(*)::integer from public.transcriptions), 1, 'one sees only their transcription');
select is((select text from public.transcriptions), 'one says', 'and it is theirs');
select is((select count(*)::integer from public.transcription_failures), 0, 'no failures of another');
select is((select count(*)::integer from public.usage_daily), 1, 'only their usage');
select is((select count(*)::integer from public.subscriptions), 0, 'no subscription of another');
select is((select count(*)::integer from public.credit_charges), 0, 'no charges of another');
select is((select count(*)::integer from public.billing_events), 0, 'no billing events of another');
select is((select count(*)::integer from public.retention_settings), 0, 'no retention of another');
select is((select count(*)::integer from public.upload_slots), 0, 'no upload slots of another');
select is((select count(*)::integer from public.devices), 0, 'no devices of another');
select is((select count(*)::integer from public.idempotency_keys), 0, 'no keys of another');

update public.transcriptions set text = 'changed' where user_id = 'aaaaaaaa-0000-0000-0000-000000000002';
select throws_ok($$ insert into public.credit_charges values (1, 'aaaaaaaa-0000-0000-0000-000000000001', now(), 'fast', 1, -500) $$,
  '42501', null, 'nobody grants themselves credits');
select throws_ok($$ insert into public.transcriptions (user_id, text) values ('aaaaaaaa-0000-0000-0000-000000000001', 'free ride') $$,
  '42501', null, 'no transcription without its charge');
select is(private.delete_transcription((select id from public.transcriptions t where t.text = 'two says' limit 1)),
  null, 'someone else''s row cannot be deleted through the function');

-- Storage: only the own folder of the recordings bucket.
select lives_ok($$ insert into storage.objects (bucket_id, name) values ('audio', 'aaaaaaaa-0000-0000-0000-000000000001/x.m4a') $$,
  'an object in the own folder');
select throws_ok($$ insert into storage.objects (bucket_id, name) values ('audio', 'aaaaaaaa-0000-0000-0000-000000000002/x.m4a') $$,
  '42501', null, 'no object in another''s folder');

-- Anonymous callers get nothing, not even the functions.
reset role;
set local role anon;
select throws_ok($$ select * from public.transcriptions $$, '42501', null, 'anon reads no transcriptions');
select throws_ok($$ select private.entitlement() $$, '42501', null, 'anon calls no private function');

reset role;
select is((select text from public.transcriptions where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'),
  'two says', 'the other user''s row is untouched');

-- Deleting an account takes every row it owns, in every table.
delete from auth.users where id = 'aaaaaaaa-0000-0000-0000-000000000002';
select is(
  (select sum(n)::integer from (
    select count(*) as n from public.transcriptions where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'
    union all select count(*) from public.transcription_failures where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'
    union all select count(*) from public.usage_daily where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'
    union all select count(*) from public.subscriptions where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'
    union all select count(*) from public.credit_charges where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'
    union all select count(*) from public.billing_events where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'
    union all select count(*) from public.retention_settings where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'
    union all select count(*) from public.upload_slots where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'
    union all select count(*) from public.devices where user_id = 'aaaaaaaa-0000-0000-0000-000000000002'
    union all select count(*) from public.idempotency_keys where user_id = 'aaaaaaaa-0000-0000-0000-000000000002') c),
  0, 'a deleted account leaves no row behind');
select is((select count(*)::integer from public.transcriptions where user_id = 'aaaaaaaa-0000-0000-0000-000000000001'),
  1, 'the other account keeps its rows');

select * from finish();
rollback;
