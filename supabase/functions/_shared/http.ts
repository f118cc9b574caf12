// Replies in the shape every Tindrel function uses: JSON bodies, the request id in the
// "X-Request-Id" header, failures as {"error": code, "message", "requestId"}.

export type Json = Record<string, unknown>;

const safeRequestId = /^[A-Za-z0-9._:-]{1,128}$/;

// The caller's X-Request-Id when it is a plain identifier, else a fresh one: it is echoed in
// a header and in bodies, so nothing else of what was sent may reach them.
export function requestIdOf(request: Request): string {
  const sent = (request.headers.get("x-request-id") ?? "").trim();
  return safeRequestId.test(sent) ? sent : crypto.randomUUID().toUpperCase();
}

export function jsonReply(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json", ...headers },
  });
}

// One call of a function: its request id and the ways to answer.
export class Call {
  constructor(readonly request: Request, readonly requestId: string) {}

  ok(body: Json, headers: Record<string, string> = {}): Response {
    return jsonReply(200, body, { "X-Request-Id": this.requestId, ...headers });
  }

  fail(status: number, code: string, message: string, headers: Record<string, string> = {}, extra: Json = {}): Response {
    return jsonReply(status, { error: code, message, requestId: this.requestId, ...extra }, {
      "X-Request-Id": this.requestId,
      ...headers,
    });
  }
}

// Typed reads of request members. Absent or null members give the fallback; a member of
// another type (or a fraction where a whole number is due) makes the body invalid.
export class Fields {
  valid = true;
  constructor(private readonly body: Json) {}

  string(name: string): string {
    const value = this.body[name];
    if (value === undefined || value === null) return "";
    if (typeof value !== "string") {
      this.valid = false;
      return "";
    }
    return value;
  }

  integer(name: string, fallback: number): number {
    const value = this.body[name];
    if (value === undefined || value === null) return fallback;
    if (typeof value !== "number" || !Number.isFinite(value) || Math.floor(value) !== value || Math.abs(value) > 9e15) {
      this.valid = false;
      return fallback;
    }
    return value;
  }
}

// A storage key is one or more segments of [A-Za-z0-9._-], none "." or "..".
export function isValidObjectKey(key: string): boolean {
  if (key.length === 0 || key.length > 1024) return false;
  return key.split("/").every((part) => part !== "." && part !== ".." && /^[A-Za-z0-9._-]{1,200}$/.test(part));
}

export function env(name: string, fallback = ""): string {
  return Deno.env.get(name) ?? fallback;
}
