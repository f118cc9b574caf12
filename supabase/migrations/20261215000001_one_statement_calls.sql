-- A function call in as few round trips as it needs: the caller's role, claims and account
-- check in one statement, and the history page and the statistics' sums each in one
-- statement that acts for the caller itself.

-- Row times as the API writes them. `at time zone 'UTC'` does not depend on the session's time
-- zone, so no SET clause is needed, and without one the planner inlines the call (a SET clause
-- costs a settings change per row).
create or replace function private.api_time(t timestamptz) returns text
language sql stable as $$
  select to_char(t at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"')
$$;

-- Acts for the caller of a function until the transaction ends: role "authenticated" with the
-- token's claims, as the hosted REST layer does, so row-level security confines everything
-- that follows to the caller's rows. A token stays a valid JWT until it expires, after its
-- account was deleted or its session signed out; both are refused here (SQLSTATE 28000), which
-- aborts the transaction before anything runs for the caller.
-- Only the functions' own database user may call it: with it anyone could claim to be anyone.
create function private.act_as(claims jsonb) returns void
language plpgsql as $$
begin
  if not exists (select from auth.users u where u.id = (claims ->> 'sub')::uuid) then
    raise exception 'User from sub claim in JWT does not exist' using errcode = '28000';
  end if;
  if claims ? 'session_id'
     and not exists (select from auth.sessions s where s.id = (claims ->> 'session_id')::uuid) then
    raise exception 'Session from session_id claim in JWT does not exist' using errcode = '28000';
  end if;
  perform set_config('role', 'authenticated', true),
          set_config('request.jwt.claims', claims::text, true),
          set_config('request.jwt.claim.sub', claims ->> 'sub', true);
end
$$;

-- A transcription as the API shows it (history items): the object key stays inside.
create function private.transcription_json(t public.transcriptions) returns json
language sql stable as $$
  select json_build_object('id', t.id, 'user_id', t.user_id, 'text', t.text, 'duration', t.duration,
    'audio_url', nullif(t.audio_url, ''), 'created_at', private.api_time(t.created_at),
    'audio_deleted_at', private.api_time(t.audio_deleted_at), 'text_deleted_at', private.api_time(t.text_deleted_at),
    'mode', t.mode, 'file_size', t.file_size, 'status', t.status)
$$;

-- A page of the caller's history, newest first: {"data": [...], "total": rows matching}.
-- `pattern` is an ILIKE pattern (null: no keyword); the times bound created_at inclusively.
-- Without filters the pages come from the partial index in its order and the total from the
-- per-day sums; with filters the query is planned for the values given.
create function private.history_page(claims jsonb, page_size integer, page_offset integer, pattern text,
                                     from_time timestamptz, to_time timestamptz, include_deleted boolean)
returns json
language plpgsql as $$
declare
  me uuid := (claims ->> 'sub')::uuid;
  total bigint;
  items json;
  filter text;
begin
  perform private.act_as(claims);
  if pattern is null and from_time is null and to_time is null then
    select coalesce(sum(case when include_deleted then u.completed else u.visible end), 0) into total
      from public.usage_daily u where u.user_id = me;
    if include_deleted then
      select json_agg(private.transcription_json(t) order by t.created_at desc, t.id desc) into items
        from (select * from public.transcriptions t where t.user_id = me
              order by t.created_at desc, t.id desc limit page_size offset page_offset) t;
    else
      select json_agg(private.transcription_json(t) order by t.created_at desc, t.id desc) into items
        from (select * from public.transcriptions t where t.user_id = me and t.text_deleted_at is null
              order by t.created_at desc, t.id desc limit page_size offset page_offset) t;
    end if;
  else
    -- Fixed fragments only; every value is a parameter.
    filter := 'from public.transcriptions t where t.user_id = $1'
      || case when include_deleted then '' else ' and t.text_deleted_at is null' end
      || case when pattern is null then '' else ' and t.text ilike $2' end
      || case when from_time is null then '' else ' and t.created_at >= $3' end
      || case when to_time is null then '' else ' and t.created_at <= $4' end;
    execute 'select count(*) ' || filter into total using me, pattern, from_time, to_time;
    execute 'select json_agg(private.transcription_json(t) order by t.created_at desc, t.id desc) from (select t.* '
      || filter || ' order by t.created_at desc, t.id desc limit $5 offset $6) t'
      into items using me, pattern, from_time, to_time, page_size, page_offset;
  end if;
  return json_build_object('data', coalesce(items, '[]'::json), 'total', total);
end
$$;

-- The caller's usage sums per day and mode from `from_day` (null: from the first) to `to_day`,
-- days without records left out, and the first day with any:
-- {"first": days since 1970 or null, "days": [[day, mode, completed, failed, duration, stored bytes], ...]}.
create function private.usage_by_day(claims jsonb, from_day date, to_day date) returns json
language plpgsql as $$
declare
  me uuid := (claims ->> 'sub')::uuid;
  first_day date;
  days json;
begin
  perform private.act_as(claims);
  select min(u.day) into first_day from public.usage_daily u
    where u.user_id = me and (u.completed <> 0 or u.failed <> 0);
  select json_agg(json_build_array(u.day - date '1970-01-01', u.mode, u.completed, u.failed, u.duration,
                                   u.stored_bytes)) into days
    from public.usage_daily u
    where u.user_id = me and u.day >= coalesce(from_day, first_day) and u.day <= to_day
      and (u.completed <> 0 or u.failed <> 0);
  return json_build_object('first', first_day - date '1970-01-01', 'days', coalesce(days, '[]'::json));
end
$$;

revoke execute on function private.act_as(jsonb), private.transcription_json(public.transcriptions),
  private.history_page(jsonb, integer, integer, text, timestamptz, timestamptz, boolean),
  private.usage_by_day(jsonb, date, date) from public;
grant execute on function private.transcription_json(public.transcriptions) to authenticated;
