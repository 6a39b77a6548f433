#!/usr/bin/env python3
"""Makes the tests' own certificate authority and server certificates.

usage: make_certs.py DIR

DIR/ca.pem is the authority the tests trust (their CURL_CA_BUNDLE); each
NAME.pem / NAME.key is a certificate and key for 127.0.0.1 and localhost:
  good        signed by the authority, valid now
  expired     signed by the authority, expired yesterday
  future      signed by the authority, valid only from next year on
  wrong_host  signed by the authority, for another host name only
  stranger    signed by an authority the tests do not trust
Nothing here is kept: every run makes new keys."""
import datetime, ipaddress, os, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

out = sys.argv[1]
now = datetime.datetime.now(datetime.timezone.utc)
day = datetime.timedelta(days=1)


def name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def write(path, data):
    with open(os.path.join(out, path), "wb") as f:
        f.write(data)


def authority(title):
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder().subject_name(name(title)).issuer_name(name(title))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - day).not_valid_after(now + 30 * day)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    return key, cert


def leaf(file, ca, start, end, hosts):
    ca_key, ca_cert = ca
    key = ec.generate_private_key(ec.SECP256R1())
    names = [x509.IPAddress(ipaddress.ip_address(h)) if h[0].isdigit() else x509.DNSName(h) for h in hosts]
    cert = (x509.CertificateBuilder().subject_name(name(hosts[0])).issuer_name(ca_cert.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .sign(ca_key, hashes.SHA256()))
    write(file + ".pem", cert.public_bytes(serialization.Encoding.PEM))
    write(file + ".key", key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))


ours = authority("Mirabel tests' authority")
write("ca.pem", ours[1].public_bytes(serialization.Encoding.PEM))
local = ["127.0.0.1", "localhost"]
leaf("good", ours, now - day, now + 30 * day, local)
leaf("expired", ours, now - 30 * day, now - day, local)
leaf("future", ours, now + 365 * day, now + 400 * day, local)
leaf("wrong_host", ours, now - day, now + 30 * day, ["elsewhere.example"])
leaf("stranger", authority("Someone else's authority"), now - day, now + 30 * day, local)
