"""An RFC 3161 time-stamping service on 127.0.0.1 for the signing tests:
answers each query with `openssl ts -reply` under the given configuration,
prints its port, and appends a line to the given record per answered query.
    time_stamp_server.py OPENSSL_TS_CONFIG RECORD"""
import http.server
import subprocess
import sys

config, record = sys.argv[1], sys.argv[2]


class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(
            ["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
            input=query, capture_output=True, check=True).stdout
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
        with open(record, "a", encoding="utf-8") as answered:
            answered.write("answered\n")

    def log_message(self, *_):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
print(server.server_port, flush=True)
server.serve_forever()
