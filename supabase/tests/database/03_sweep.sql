-- The scheduled sweep's selection: audio and texts past each user's retention (their choice
-- kept within the current plan's limits), expired upload slots, old idempotency keys; the
-- objects of what it marked are queued for removal through the Storage API.
begin;
select plan(7);

insert into auth.users (id, email) values
  ('cccccccc-0000-0000-0000-000000000001', 'chooser@example.com'),
  ('cccccccc-0000-0000-0000-000000000002', 'greedy@example.com');
-- One keeps audio 3 days and texts 30; the other asked for 60 days of audio, more than the
-- free plan's 14.
insert into public.retention_settings (user_id, audio_days, text_days) values
  ('cccccccc-0000-0000-0000-000000000001', 3, 30),
  ('cccccccc-0000-0000-0000-000000000002', 60, 90);
insert into public.transcriptions (user_id, text, created_at, store_key) values
  ('cccccccc-0000-0000-0000-000000000001', 'two days', now() - interval '2 days', 'cccccccc-0000-0000-0000-000000000001/a'),
  ('cccccccc-0000-0000-0000-000000000001', 'four days', now() - interval '4 days', 'cccccccc-0000-0000-0000-000000000001/b'),
  ('cccccccc-0000-0000-0000-000000000001', 'a month', now() - interval '31 days', 'cccccccc-0000-0000-0000-000000000001/c'),
  ('cccccccc-0000-0000-0000-000000000002', 'ten days', now() - interval '10 days', 'cccccccc-0000-0000-0000-000000000002/d'),
  ('cccccccc-0000-0000-0000-000000000002', 'twenty days', now() - interval '20 days', 'cccccccc-0000-0000-0000-000000000002/e');
insert into public.upload_slots (user_id, store_key, file_size, content_type, expires_at) values
  ('cccccccc-0000-0000-0000-000000000001', 'cccccccc-0000-0000-0000-000000000001/late', 5, 'audio/m4a', now() - interval '1 minute'),
  ('cccccccc-0000-0000-0000-000000000001', 'cccccccc-0000-0000-0000-000000000001/live', 5, 'audio/m4a', now() + interval '1 hour');
insert into public.idempotency_keys (user_id, key, state, store_key, started_at, completed_at) values
  ('cccccccc-0000-0000-0000-000000000001', 'old', 'completed', 'x', now() - interval '8 days', now() - interval '8 days'),
  ('cccccccc-0000-0000-0000-000000000001', 'recent', 'completed', 'x', now() - interval '6 days', now() - interval '6 days'),
  ('cccccccc-0000-0000-0000-000000000001', 'stuck', 'running', 'x', now() - interval '2 hours', null);

select is(private.sweep(now()) - 'texts' - 'audio',
  '{"upload_slots": 1, "idempotency_keys": 2}'::jsonb, 'an expired slot and two dead keys go');

select results_eq(
  $$ select store_key, audio_deleted_at is not null, text from public.transcriptions
     where user_id in ('cccccccc-0000-0000-0000-000000000001', 'cccccccc-0000-0000-0000-000000000002')
     order by created_at desc $$,
  $$ values ('cccccccc-0000-0000-0000-000000000001/a', false, 'two days'),
            ('cccccccc-0000-0000-0000-000000000001/b', true, 'four days'),
            ('cccccccc-0000-0000-0000-000000000002/d', false, 'ten days'),
            ('cccccccc-0000-0000-0000-000000000002/e', true, 'twenty days'),
            ('cccccccc-0000-0000-0000-000000000001/c', true, null) $$,
  'audio past the chosen days (at most the plan''s 14) and texts past theirs are gone');

select set_eq(
  $$ select store_key from private.object_removals where store_key like 'cccccccc-%' $$,
  array['cccccccc-0000-0000-0000-000000000001/b', 'cccccccc-0000-0000-0000-000000000001/c',
        'cccccccc-0000-0000-0000-000000000002/e', 'cccccccc-0000-0000-0000-000000000001/late'],
  'the objects of what was marked are queued for removal');

select set_eq($$ select key from public.idempotency_keys where user_id = 'cccccccc-0000-0000-0000-000000000001' $$,
  array['recent'], 'a key completed within the week stays');

select is((select sum(stored_bytes) from public.usage_daily where user_id = 'cccccccc-0000-0000-0000-000000000001'),
  0::numeric, 'audio removed no longer counts as stored');

select is(private.sweep(now()) - 'upload_slots' - 'idempotency_keys', '{"audio": 0, "texts": 0}'::jsonb,
  'a second sweep finds nothing more');

set local role authenticated;
select throws_ok($$ select private.sweep(now()) $$, '42501', null, 'users cannot run the sweep');

select * from finish();
rollback;
