-- Plans, credits and the checks of a transcription, in SQL so that a charge is decided and
-- recorded under one lock per user: concurrent requests can never spend the same credits.
-- Functions a signed-in user's request calls take the user from auth.uid(); the ones taking
-- a user id are for the service role (webhook, sweep) and for the wrappers here.

-- Whether the caller's account still exists (a token outlives a deleted account until it
-- expires).
create function private.caller_exists() returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select from auth.users where id = auth.uid())
$$;

-- Whether an account exists, for the service role (the webhook names accounts by id).
create function private.user_exists(p_user uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select from auth.users where id = p_user)
$$;

-- The monthly slice of time from `anchor` (every `months` months) that contains `at`.
create function private.monthly_period(anchor timestamptz, at timestamptz, months integer,
                                       out period_start timestamptz, out period_end timestamptz)
language plpgsql immutable set timezone = 'UTC' as $$
declare
  k integer;
  step interval := make_interval(months => greatest(months, 1));
begin
  if at <= anchor then
    period_start := anchor;
    period_end := anchor + step;
    return;
  end if;
  k := ((extract(year from at)::integer - extract(year from anchor)::integer) * 12
        + extract(month from at)::integer - extract(month from anchor)::integer) / greatest(months, 1);
  while k > 0 and anchor + k * step > at loop
    k := k - 1;
  end loop;
  while anchor + (k + 1) * step <= at loop
    k := k + 1;
  end loop;
  period_start := anchor + k * step;
  period_end := anchor + (k + 1) * step;
end
$$;

-- Times as the API writes them (milliseconds, "Z").
create function private.iso_time(t timestamptz) returns text
language sql immutable set timezone = 'UTC' as $$
  select to_char(t at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;

-- Row times as the API writes them: PostgreSQL's text form with microseconds.
create function private.api_time(t timestamptz) returns text
language sql immutable set timezone = 'UTC' as $$
  select to_char(t at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"')
$$;

-- The whole state of a user's plan at `at`: the API's members, plus "plan" (what may be used
-- now: the free plan once a paid one lapsed), "lapsed", "renewing" and "has_paid_subscription".
-- No subscription row means the free plan, its credits counted from the account's creation.
create function private.entitlement_of(p_user uuid, at timestamptz) returns jsonb
language plpgsql stable security definer set search_path = '' set timezone = 'UTC' as $$
declare
  sub public.subscriptions;
  held public.plans;
  free public.plans;
  current public.plans;
  created timestamptz;
  lapsed boolean := false;
  renewing boolean := false;
  status text;
  effective text;
  revoked text;
  paid_through timestamptz;
  access_end timestamptz;
  shown_access_end timestamptz;
  period record;
  total bigint;
  used bigint;
begin
  select * into free from public.plans where code = 'free';
  select * into sub from public.subscriptions where user_id = p_user;
  if sub.user_id is not null then
    select * into held from public.plans where code = sub.plan;
  end if;
  select coalesce(u.created_at, at) into created from auth.users u where u.id = p_user;
  created := coalesce(created, at);

  if sub.user_id is null or held.code is null or not held.paid then
    current := free;
    status := 'free';
    effective := 'free';
  else
    if sub.status = 'expired' then
      lapsed := true;
      revoked := coalesce(nullif(sub.revoked_reason, ''), 'subscription_expired');
    elsif held.billing_months = 0 then
      null; -- lifetime access: only an expiry event ends it
    elsif sub.status = 'active' and sub.renews then
      renewing := true;
      paid_through := (private.monthly_period(sub.started_at, at, held.billing_months)).period_end;
    else
      access_end := case when sub.status = 'past_due' then sub.paid_through_at
                         else coalesce(sub.access_ends_at, sub.paid_through_at) end;
      paid_through := sub.paid_through_at;
      if sub.status <> 'past_due' then
        shown_access_end := access_end;
      end if;
      if access_end is not null and at >= access_end then
        lapsed := true;
        revoked := case when sub.status = 'past_due' then 'payment_failed' else 'subscription_expired' end;
      end if;
    end if;
    if lapsed then
      current := free;
      status := 'expired';
      effective := 'expired';
    else
      current := held;
      status := sub.status;
      effective := sub.status;
    end if;
  end if;

  if current.code = 'free' then
    period := private.monthly_period(created, at, 1);
  else
    period := private.monthly_period(sub.started_at, at, 1);
  end if;
  total := coalesce(sub.credits_total, current.credits_per_period);
  select coalesce(sum(c.credits), 0) into used from public.credit_charges c
    where c.user_id = p_user and c.created_at >= period.period_start and c.created_at < period.period_end;

  return jsonb_build_object(
    'status', status,
    'provider_status', case when held.paid then sub.status end,
    'plan_code', case when held.paid then held.code else 'free' end,
    'entitled', held.paid is true and not lapsed,
    'effective_status', effective,
    'billing_interval', case when held.paid then held.billing_interval end,
    'paid_through_at', private.iso_time(paid_through),
    'access_ends_at', private.iso_time(shown_access_end),
    'credit_period_start', private.iso_time(period.period_start),
    'credit_period_end', private.iso_time(period.period_end),
    'credits_total', case when current.unlimited then 0 else total end,
    'credits_used', used,
    'is_unlimited', current.unlimited,
    'entitlement_revoked_reason', revoked,
    'plan', current.code,
    'lapsed', lapsed,
    'renewing', renewing,
    'has_paid_subscription', held.paid is true,
    'credits_left', case when current.unlimited then null else total - used end);
end
$$;

create function private.entitlement() returns jsonb
language sql stable security definer set search_path = '' as $$
  select private.entitlement_of(auth.uid(), now())
$$;

-- Credits for `seconds` of audio in `mode`: the rate per started second, one second at least.
create function private.credit_cost(mode text, seconds double precision) returns bigint
language sql immutable as $$
  select (case when seconds > 1 and seconds < 'infinity'::float8 then ceil(seconds) else 1 end)::bigint
       * case coalesce(nullif(mode, ''), 'fast') when 'fast' then 1 when 'high_accuracy' then 3 else 0 end
$$;

-- Why `p_user` may not transcribe `seconds` in `mode` now (null: allowed). An empty mode is
-- not known yet (an upload slot): only the credits are checked.
create function private.transcription_refusal_of(p_user uuid, mode text, seconds double precision,
                                                 at timestamptz) returns jsonb
language plpgsql stable security definer set search_path = '' as $$
declare
  e jsonb := private.entitlement_of(p_user, at);
  allowed text[];
  held text[];
  cost bigint := private.credit_cost(mode, seconds);
begin
  select modes into allowed from public.plans where code = e ->> 'plan';
  if coalesce(mode, '') <> '' and not (mode = any (allowed)) then
    select modes into held from public.plans where code = e ->> 'plan_code';
    if (e ->> 'lapsed')::boolean and mode = any (held) then
      return jsonb_build_object('status', 403, 'code', 'entitlement_inactive',
        'message', 'The subscription that includes this mode is no longer active');
    end if;
    return jsonb_build_object('status', 403, 'code', 'entitlement_required',
      'message', 'This processing mode needs a paid plan');
  end if;
  if (e ->> 'credits_left') is not null and (e ->> 'credits_left')::bigint < cost then
    return jsonb_build_object('status', 429, 'code', 'quota_exceeded',
      'message', format('Not enough credits left in this period (%s of %s used, %s needed)',
                        e ->> 'credits_used', e ->> 'credits_total', cost));
  end if;
  return null;
end
$$;

create function private.transcription_refusal(mode text, seconds double precision) returns jsonb
language sql stable security definer set search_path = '' as $$
  select private.transcription_refusal_of(auth.uid(), mode, seconds, now())
$$;

-- The caller's retention: the chosen days (or 7 and 90) within the current plan's limits,
-- and those limits.
create function private.retention_of(p_user uuid, at timestamptz) returns jsonb
language sql stable security definer set search_path = '' as $$
  select jsonb_build_object(
    'settings', jsonb_build_object(
      'audioRetentionDays', least(greatest(coalesce(r.audio_days, 7), p.audio_days_min), p.audio_days_max),
      'textRetentionDays', least(greatest(coalesce(r.text_days, 90), p.text_days_min), p.text_days_max)),
    'limits', jsonb_build_object(
      'audio', jsonb_build_object('min', p.audio_days_min, 'max', p.audio_days_max),
      'text', jsonb_build_object('min', p.text_days_min, 'max', p.text_days_max)))
  from public.plans p
  left join public.retention_settings r on r.user_id = p_user
  where p.code = private.entitlement_of(p_user, at) ->> 'plan'
$$;

create function private.retention() returns jsonb
language sql stable security definer set search_path = '' as $$
  select private.retention_of(auth.uid(), now())
$$;

-- Saves the caller's retention if it is within the plan's limits; the reply, or null when a
-- value is outside them (refused, not clamped: the user must not believe in a schedule the
-- backend does not follow).
create function private.save_retention(audio_days bigint, text_days bigint) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  p public.plans;
begin
  select * into p from public.plans where code = private.entitlement_of(auth.uid(), now()) ->> 'plan';
  if audio_days not between p.audio_days_min and p.audio_days_max
     or text_days not between p.text_days_min and p.text_days_max then
    return null;
  end if;
  insert into public.retention_settings as r (user_id, audio_days, text_days, updated_at)
  values (auth.uid(), audio_days, text_days, now())
  on conflict (user_id) do update set audio_days = excluded.audio_days, text_days = excluded.text_days,
    updated_at = excluded.updated_at;
  return private.retention_of(auth.uid(), now());
end
$$;

-- One lock per user for every decision about their credits and pending bytes.
create function private.lock_user(p_user uuid) returns void
language sql as $$
  select pg_advisory_xact_lock(hashtextextended('tindrel-user:' || p_user::text, 0))
$$;

-- Opens an upload slot for the caller if the plan's pending bytes and the storage quota allow
-- `file_size` more: {"id"} or {"refusal": {status, code, message}}.
create function private.open_upload_slot(store_key text, file_size bigint, content_type text,
                                         lifetime_seconds integer, quota_bytes bigint) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := auth.uid();
  pending bigint;
  stored bigint;
  slot uuid;
begin
  perform private.lock_user(me);
  select coalesce(sum(s.file_size), 0) into pending from public.upload_slots s
    where s.user_id = me and s.expires_at > now();
  if pending + file_size > (select p.pending_upload_limit from public.plans p
                            where p.code = private.entitlement_of(me, now()) ->> 'plan') then
    return jsonb_build_object('refusal', jsonb_build_object('status', 429, 'code', 'pending_upload_storage_limit',
      'message', 'Too many uploads are waiting to be transcribed'));
  end if;
  select coalesce(sum(u.stored_bytes), 0) into stored from public.usage_daily u where u.user_id = me;
  if quota_bytes > 0 and stored + pending + file_size > quota_bytes then
    return jsonb_build_object('refusal', jsonb_build_object('status', 429, 'code', 'storage_quota_exceeded',
      'message', 'This account keeps as much audio as it may; delete some recordings first'));
  end if;
  insert into public.upload_slots (user_id, store_key, file_size, content_type, expires_at)
  values (me, store_key, file_size, coalesce(nullif(content_type, ''), 'application/octet-stream'),
          now() + make_interval(secs => lifetime_seconds))
  returning id into slot;
  return jsonb_build_object('id', slot);
end
$$;

-- Claims the caller's idempotency key for the recording `store_key`:
--   {"state": "claimed"}                     the caller now runs it;
--   {"state": "completed", "transcription_id"} answered before (and not deleted since);
--   {"state": "running"}                     another request runs it.
-- A running claim older than `lease_seconds` belonged to a request that died: taken over.
create function private.claim_idempotency_key(key text, store_key text, lease_seconds integer) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := auth.uid();
  k public.idempotency_keys;
begin
  insert into public.idempotency_keys (user_id, key, state, store_key, started_at)
  values (me, key, 'running', store_key, clock_timestamp())
  on conflict do nothing;
  if found then
    return jsonb_build_object('state', 'claimed');
  end if;
  select * into k from public.idempotency_keys i where i.user_id = me and i.key = claim_idempotency_key.key
    for update;
  if k.state = 'completed' then
    if exists (select from public.transcriptions t where t.id = k.transcription_id and t.text_deleted_at is null) then
      return jsonb_build_object('state', 'completed', 'transcription_id', k.transcription_id,
                                'store_key', k.store_key);
    end if;
  elsif k.started_at > clock_timestamp() - make_interval(secs => lease_seconds) then
    return jsonb_build_object('state', 'running');
  end if;
  update public.idempotency_keys i set state = 'running', store_key = claim_idempotency_key.store_key,
    transcription_id = null, started_at = clock_timestamp(), completed_at = null
  where i.user_id = me and i.key = claim_idempotency_key.key;
  return jsonb_build_object('state', 'claimed');
end
$$;

-- Gives a failed request's claim back, so a later retry runs afresh.
create function private.release_idempotency_key(key text) returns void
language sql security definer set search_path = '' as $$
  delete from public.idempotency_keys i
  where i.user_id = auth.uid() and i.key = release_idempotency_key.key and i.state = 'running'
$$;

-- Records a finished transcription for the caller in one transaction under the user's lock:
-- the row, its charge (none for an empty text), the upload slot given up, the key completed.
-- The credits are checked again here, so concurrent requests cannot overdraw them.
-- {"transcription_id", "created_at"} or {"refusal": {...}}.
create function private.record_transcription(key text, store_key text, text text, duration double precision,
                                             mode text, file_size bigint, audio_url text) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := auth.uid();
  silent boolean := coalesce(btrim(text, E' \t\n\r\f\v'), '') = '';
  refusal jsonb;
  row_id bigint;
  stamp timestamptz := now();
begin
  perform private.lock_user(me);
  if not silent then
    refusal := private.transcription_refusal_of(me, mode, duration, stamp);
    if refusal is not null then
      return jsonb_build_object('refusal', refusal);
    end if;
  end if;
  insert into public.transcriptions (user_id, text, duration, audio_url, created_at, mode, file_size, status,
                                     store_key)
  values (me, text, floor(duration + 0.5)::integer, audio_url, stamp, mode, file_size, 'completed', store_key)
  returning id into row_id;
  insert into public.credit_charges (transcription_id, user_id, created_at, mode, seconds, credits)
  values (row_id, me, stamp, mode,
          (case when duration > 1 then ceil(duration) else 1 end)::integer,
          case when silent then 0 else private.credit_cost(mode, duration) end);
  delete from public.upload_slots s where s.user_id = me and s.store_key = record_transcription.store_key;
  if key is not null then
    update public.idempotency_keys i set state = 'completed', transcription_id = row_id, store_key =
      record_transcription.store_key, completed_at = stamp
    where i.user_id = me and i.key = record_transcription.key;
  end if;
  return jsonb_build_object('transcription_id', row_id);
end
$$;

-- The caller's soft deletion of a record: the text goes, the audio is marked deleted, its
-- idempotency keys are forgotten. The object key to remove, or null when the row is not the
-- caller's (someone else's row reads as missing).
create function private.delete_transcription(p_id bigint) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  key text;
  found_row boolean;
begin
  update public.transcriptions t set text = null, text_deleted_at = coalesce(t.text_deleted_at, now()),
    audio_deleted_at = coalesce(t.audio_deleted_at, now())
  where t.id = p_id and t.user_id = auth.uid()
  returning t.store_key, true into key, found_row;
  if not coalesce(found_row, false) then
    return null;
  end if;
  delete from public.idempotency_keys i where i.transcription_id = p_id;
  return jsonb_build_object('store_key', key);
end
$$;

revoke execute on all functions in schema private from public;
grant execute on function private.caller_exists(), private.entitlement(), private.transcription_refusal(text, double precision),
  private.retention(), private.save_retention(bigint, bigint),
  private.open_upload_slot(text, bigint, text, integer, bigint),
  private.claim_idempotency_key(text, text, integer), private.release_idempotency_key(text),
  private.record_transcription(text, text, text, double precision, text, bigint, text),
  private.delete_transcription(bigint), private.iso_time(timestamptz), private.api_time(timestamptz)
  to authenticated;
grant execute on all functions in schema private to service_role;
