// Serves every function of supabase/functions behind one port, as the hosted edge runtime
// serves each under /functions/v1/<name> (the tests' gateway forwards those paths here).
//   deno run --allow-net --allow-env --allow-read serve.ts <port> <port file>
// Writes the port it listens on to <port file> once ready.

const registry = new Map<string, (request: Request) => Promise<Response>>();
(globalThis as { tindrelFunctions?: typeof registry }).tindrelFunctions = registry;

const functions = new URL("../functions/", import.meta.url);
for await (const entry of Deno.readDir(functions)) {
  if (entry.isDirectory && !entry.name.startsWith("_")) await import(new URL(`${entry.name}/index.ts`, functions).href);
}

const [port = "0", portFile] = Deno.args;
Deno.serve({
  hostname: "127.0.0.1",
  port: Number(port),
  onListen({ port }) {
    if (portFile) Deno.writeTextFileSync(portFile, String(port));
  },
}, (request) => {
  const name = new URL(request.url).pathname.replace(/^\/functions\/v1\//, "").replace(/^\//, "").split("/")[0];
  const handler = registry.get(name);
  if (!handler) {
    return Response.json({ code: "NOT_FOUND", message: "Requested function was not found" }, { status: 404 });
  }
  return handler(request);
});
