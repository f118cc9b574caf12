// A transcription row as the API shows it (history items, realtime records): the object key
// stays inside; times in PostgreSQL's text form with microseconds.

export function rowJson(row: Record<string, unknown>) {
  return {
    id: Number(row.id),
    user_id: row.user_id,
    text: row.text ?? null,
    duration: Number(row.duration),
    audio_url: row.audio_url || null,
    created_at: row.created_at,
    audio_deleted_at: row.audio_deleted_at ?? null,
    text_deleted_at: row.text_deleted_at ?? null,
    mode: row.mode,
    file_size: Number(row.file_size),
    status: row.status,
  };
}

// An ISO 8601 time in any offset (a bare date is its UTC midnight; no offset means UTC).
export function parseTimestamp(text: string): Date | null {
  const trimmed = text.trim();
  const date = /^(\d{4})-(\d{2})-(\d{2})$/.exec(trimmed);
  if (date) {
    const d = new Date(Date.UTC(+date[1], +date[2] - 1, +date[3]));
    return d.getUTCMonth() === +date[2] - 1 && d.getUTCDate() === +date[3] ? d : null;
  }
  const full = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?(Z|[+-]\d{2}:?\d{2})?$/.exec(trimmed);
  if (!full) return null;
  const [, y, mo, d, h, mi, s, fraction, zone] = full;
  const ms = fraction ? Number((fraction + "00").slice(0, 3)) : 0;
  let time = Date.UTC(+y, +mo - 1, +d, +h, +mi, s ? +s : 0, ms);
  const check = new Date(time);
  if (check.getUTCMonth() !== +mo - 1 || check.getUTCDate() !== +d || +h > 23 || +mi > 59 || (s ? +s : 0) > 59) {
    return null;
  }
  if (zone && zone !== "Z") {
    const sign = zone[0] === "-" ? -1 : 1;
    const digits = zone.slice(1).replace(":", "");
    time -= sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4))) * 60_000;
  }
  return new Date(time);
}
