#!/usr/bin/python3
"""A loopback SMTP server for the mail tests (Debian's python3-aiosmtpd).

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts
connections. Every message is kept in --out as NNN.eml (the bytes as
received) and NNN.json (the envelope and the message as a mail reader sees
it: decoded headers, text, attachments). events.log gets one line per
connection and per AUTH attempt (never the password itself).
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--starttls", action="store_true", help="offer STARTTLS and require it")
    p.add_argument("--implicit-tls", action="store_true", help="TLS from the first byte (smtps)")
    p.add_argument("--auth-user")
    p.add_argument("--auth-password")
    p.add_argument("--auth-in-clear", action="store_true", help="offer AUTH without TLS")
    p.add_argument("--refuse", action="append", default=[], help="a recipient refused with 550")
    p.add_argument("--stall-after-data", action="store_true", help="take the message and never answer")
    return p.parse_args()


class Recorder:
    def __init__(self, args):
        self.args = args
        self.count = 0

    def event(self, line):
        with open(os.path.join(self.args.out, "events.log"), "a") as f:
            f.write(line + "\n")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.event("ehlo tls=%d" % (1 if (session.ssl is not None or self.args.implicit_tls) else 0))
        session.host_name = hostname
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.args.refuse:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.args.stall_after_data:
            self.event("stalled")
            await asyncio.sleep(3600)
        self.count += 1
        base = os.path.join(self.args.out, "%03d" % self.count)
        raw = envelope.original_content
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)

        def boxes(name):
            header = msg.get(name)
            if header is None:
                return []
            return [[a.display_name, a.addr_spec] for a in header.addresses]

        body = msg.get_body(preferencelist=("plain",))
        attachments = []
        for part in msg.iter_attachments():
            attachments.append({
                "filename": part.get_filename(),
                "content_type": part.get_content_type(),
                "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
            })
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": boxes("From"),
            "to": boxes("To"),
            "cc": boxes("Cc"),
            "subject": str(msg.get("Subject", "")),
            "text": body.get_content() if body is not None else None,
            "attachments": attachments,
            "defects": [type(d).__name__ for p in msg.walk() for d in p.defects],
            "max_line": max(len(l) for l in raw.split(b"\r\n")),
        }
        with open(base + ".json.tmp", "w") as f:
            json.dump(info, f)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 Message accepted for delivery"


def main():
    args = parse_args()
    recorder = Recorder(args)
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.auth_user
              and auth_data.password.decode() == args.auth_password)
        tls = session.ssl is not None or args.implicit_tls
        recorder.event("auth %s tls=%d ok=%d" % (mechanism, 1 if tls else 0, 1 if ok else 0))
        return AuthResult(success=ok, handled=False)  # handled=False: the server answers 535

    def factory():
        return SMTP(
            recorder,
            hostname="localhost",
            tls_context=context if args.starttls else None,
            require_starttls=args.starttls,
            authenticator=authenticator if args.auth_user else None,
            auth_required=bool(args.auth_user),
            auth_require_tls=not (args.auth_in_clear or args.implicit_tls),
        )

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if args.implicit_tls else None))
    port = server.sockets[0].getsockname()[1]
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    print("PORT %d" % port, flush=True)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
