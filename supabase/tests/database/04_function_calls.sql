-- The one-statement calls of the functions: acting for a caller (account and session checked,
-- role and claims set), a history page and the usage sums, each confined to the caller.
-- Runs in a transaction that is rolled back.
begin;
select plan(14);

insert into auth.users (id, email) values
  ('cccccccc-0000-0000-0000-000000000001', 'one@example.com'),
  ('cccccccc-0000-0000-0000-000000000002', 'two@example.com');
insert into auth.sessions (id, user_id) values
  ('dddddddd-0000-0000-0000-000000000001', 'cccccccc-0000-0000-0000-000000000001');

-- Three rows of user one (the newest deleted), one of user two; days apart.
insert into public.transcriptions (user_id, text, duration, mode, file_size, created_at, text_deleted_at) values
  ('cccccccc-0000-0000-0000-000000000001', 'oldest 100% sure', 3, 'fast', 10, now() - interval '3 days', null),
  ('cccccccc-0000-0000-0000-000000000001', 'middle words', 4, 'high_accuracy', 20, now() - interval '2 days', null),
  ('cccccccc-0000-0000-0000-000000000001', null, 5, 'fast', 30, now() - interval '1 day', now()),
  ('cccccccc-0000-0000-0000-000000000002', 'not yours', 6, 'fast', 40, now() - interval '2 days', null);

create temporary table caller as select
  '{"sub": "cccccccc-0000-0000-0000-000000000001", "role": "authenticated",
    "session_id": "dddddddd-0000-0000-0000-000000000001"}'::jsonb as one;
grant select on caller to authenticated;

-- Acting for a caller.
select throws_ok($$ select private.act_as('{"sub": "cccccccc-0000-0000-0000-00000000000f", "role": "authenticated"}') $$,
  '28000', 'User from sub claim in JWT does not exist', 'a deleted account is refused');
select throws_ok($$ select private.act_as('{"sub": "cccccccc-0000-0000-0000-000000000001", "role": "authenticated",
                                           "session_id": "dddddddd-0000-0000-0000-00000000000f"}') $$,
  '28000', 'Session from session_id claim in JWT does not exist', 'a signed-out session is refused');
savepoint acting;
select private.act_as(one) from caller;
select is(current_user::text, 'authenticated', 'the caller''s statements run as authenticated');
select is(auth.uid(), 'cccccccc-0000-0000-0000-000000000001'::uuid, 'with the caller''s claims');
select throws_ok($$ select private.act_as('{"sub": "cccccccc-0000-0000-0000-000000000002", "role": "authenticated"}') $$,
  '42501', null, 'a signed-in user cannot act for another');
rollback to savepoint acting;

-- Each call acts for the caller until its transaction ends (a call of the functions is its own
-- transaction); here, in one transaction, the role goes back after each.

-- History pages: the unfiltered total from the per-day sums, the filtered one counted.
select is((select (private.history_page(one, 10, 0, null, null, null, false) ->> 'total')::integer from caller), 2,
  'the visible rows are counted');
reset role;
select is((select (private.history_page(one, 10, 0, null, null, null, true) ->> 'total')::integer from caller), 3,
  'with deleted rows, all are');
reset role;
select results_eq(
  $$ select r ->> 'text' from caller, json_array_elements(private.history_page(one, 10, 0, null, null, null, true) -> 'data') r $$,
  $$ values (null::text), ('middle words'), ('oldest 100% sure') $$,
  'newest first, only the caller''s');
reset role;
select results_eq(
  $$ select r ->> 'text' from caller, json_array_elements(private.history_page(one, 1, 1, null, null, null, false) -> 'data') r $$,
  $$ values ('oldest 100% sure') $$,
  'a page starts at its offset');
reset role;
select is(
  (select private.history_page(one, 10, 0, '%100\%%', null, null, false)::jsonb -> 'total' from caller), '1'::jsonb,
  'a keyword pattern with an escaped wildcard');
reset role;
select is(
  (select private.history_page(one, 10, 0, null, now() - interval '50 hours', now(), true)::jsonb -> 'total' from caller),
  '2'::jsonb, 'a time window');
reset role;
select is(
  (select json_array_length(private.history_page(one, 10, 0, '%yours%', null, null, true) -> 'data') from caller), 0,
  'another user''s rows are never found');
reset role;

-- Usage sums: per day and mode from the first day, the caller's only.
select is(
  (select json_array_length(private.usage_by_day(one, null, current_date) -> 'days') from caller), 3,
  'one entry per day and mode with records');
reset role;
select is(
  (select (private.usage_by_day(one, null, current_date) ->> 'first')::integer from caller),
  (current_date - 3) - date '1970-01-01', 'the first day is the caller''s first record');
reset role;

select * from finish();
rollback;
