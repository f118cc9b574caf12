-- The recordings bucket (private; each user confined to the folder named by their id) and the
-- scheduled sweep: retention, expired upload slots, old idempotency keys. The sweep marks rows
-- and queues the objects they name; the "retention-sweep" function removes queued objects
-- through the Storage API (never by deleting storage rows, which would leave the files).

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values ('audio', 'audio', false, 50 * 1024 * 1024, null)
on conflict (id) do nothing;

create policy "own recordings: read" on storage.objects for select to authenticated
  using (bucket_id = 'audio' and (storage.foldername(name))[1] = (select auth.uid())::text);
create policy "own recordings: add" on storage.objects for insert to authenticated
  with check (bucket_id = 'audio' and (storage.foldername(name))[1] = (select auth.uid())::text);
create policy "own recordings: replace" on storage.objects for update to authenticated
  using (bucket_id = 'audio' and (storage.foldername(name))[1] = (select auth.uid())::text);
create policy "own recordings: remove" on storage.objects for delete to authenticated
  using (bucket_id = 'audio' and (storage.foldername(name))[1] = (select auth.uid())::text);

-- Marks what retention, expiry and time have ended at `at`, and queues the objects to remove.
-- Answers how many of each it handled.
create function private.sweep(at timestamptz default now()) returns jsonb
language plpgsql security definer set search_path = '' set timezone = 'UTC' as $$
declare
  audio integer := 0;
  texts integer := 0;
  slots integer := 0;
  keys integer := 0;
  n integer;
  r record;
begin
  for r in
    select t.user_id, (private.retention_of(t.user_id, at) -> 'settings') as days
    from (select distinct user_id from public.transcriptions
          where audio_deleted_at is null or text_deleted_at is null) t
  loop
    with marked as (
      update public.transcriptions t set audio_deleted_at = at
      where t.user_id = r.user_id and t.audio_deleted_at is null
        and t.created_at < at - make_interval(days => (r.days ->> 'audioRetentionDays')::integer)
      returning t.store_key
    ), queued as (
      insert into private.object_removals (store_key)
      select store_key from marked where store_key is not null
      on conflict do nothing
    )
    select count(*) into n from marked;
    audio := audio + n;
    update public.transcriptions t set text = null, text_deleted_at = at
    where t.user_id = r.user_id and t.text_deleted_at is null
      and t.created_at < at - make_interval(days => (r.days ->> 'textRetentionDays')::integer);
    get diagnostics n = row_count;
    texts := texts + n;
  end loop;

  with expired as (
    delete from public.upload_slots s where s.expires_at <= at returning s.store_key
  ), queued as (
    insert into private.object_removals (store_key) select store_key from expired on conflict do nothing
  )
  select count(*) into slots from expired;

  -- A client retries a recording for at most a week; a claim is never held for an hour.
  delete from public.idempotency_keys i
  where (i.state = 'completed' and i.completed_at < at - interval '7 days')
     or (i.state = 'running' and i.started_at < at - interval '1 hour');
  get diagnostics keys = row_count;

  return jsonb_build_object('audio', audio, 'texts', texts, 'upload_slots', slots, 'idempotency_keys', keys);
end
$$;

-- The next objects to remove, and forgetting them once removed.
create function private.take_object_removals(max_count integer) returns setof text
language sql security definer set search_path = '' as $$
  select store_key from private.object_removals order by queued_at limit max_count
$$;

create function private.forget_object_removals(keys text[]) returns void
language sql security definer set search_path = '' as $$
  delete from private.object_removals where store_key = any (keys)
$$;

revoke execute on function private.sweep(timestamptz), private.take_object_removals(integer),
  private.forget_object_removals(text[]) from public, authenticated;
grant execute on function private.sweep(timestamptz), private.take_object_removals(integer),
  private.forget_object_removals(text[]) to service_role;

-- Hourly, where the project has pg_cron. The objects the sweep queued are removed by the
-- "retention-sweep" function, scheduled as docs/DEPLOY.md describes.
do $$
begin
  if exists (select from pg_available_extensions where name = 'pg_cron') then
    create extension if not exists pg_cron;
    perform cron.schedule('tindrel-sweep', '7 * * * *', 'select private.sweep()');
  end if;
end
$$;
