-- wrk script of bench/serve/load.py: cycles through the report URLs given
-- as arguments (path, expected body size, path, size, ...), counts answers
-- other than 200 and bodies of a size that no URL gives, and writes the
-- figures as one JSON line.
local paths, sizes, next_path, threads = {}, {}, 0, {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  for i = 1, #args, 2 do
    paths[#paths + 1] = args[i]
    sizes[tonumber(args[i + 1])] = true
  end
  next_path = math.random(#paths) - 1
  non200, busy, bad_size, ok = 0, 0, 0, 0
end

function request()
  next_path = next_path % #paths + 1
  return wrk.format("GET", paths[next_path])
end

function response(status, headers, body)
  if status ~= 200 then
    non200 = non200 + 1
    if status == 503 then busy = busy + 1 end
  elseif not sizes[#body] then
    bad_size = bad_size + 1
  else
    ok = ok + 1
  end
end

function done(summary, latency, requests)
  local n200, nbusy, nbad, nok = 0, 0, 0, 0
  for _, t in ipairs(threads) do
    n200 = n200 + t:get("non200")
    nbusy = nbusy + t:get("busy")
    nbad = nbad + t:get("bad_size")
    nok = nok + t:get("ok")
  end
  local e = summary.errors
  io.write(string.format(
    '{"requests": %d, "duration_us": %d, "bytes": %d, "ok": %d, "non200": %d, "busy503": %d, "bad_size": %d, ' ..
    '"connect_errors": %d, "read_errors": %d, "write_errors": %d, "timeouts": %d, ' ..
    '"p50_ms": %.2f, "p90_ms": %.2f, "p99_ms": %.2f, "p999_ms": %.2f, "max_ms": %.2f}\n',
    summary.requests, summary.duration, summary.bytes, nok, n200, nbusy, nbad,
    e.connect, e.read, e.write, e.timeout,
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000,
    latency:percentile(99.9) / 1000, latency.max / 1000))
end
