#!/usr/bin/env python3
"""Certificates for the TLS tests: a certificate authority of the test's own, and server
certificates it signs. Nothing here is trusted anywhere but in the test that made it.

Usage: test_certificates.py ca DIR
  makes DIR/ca.pem (the authority's certificate, which the program under test is told to
  trust) and DIR/ca.key (its private key). Prints "OK" when done.
As a module: server_certificate(ca_dir, hosts, out_path) writes a certificate and its key (one
PEM file) for the IP addresses or names in hosts, signed by the authority in ca_dir.
"""
import datetime
import ipaddress
import os
import sys

import debian_module

try:
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID
except ImportError as error:
    debian_module.missing("cryptography", error)

# Valid from a day ago (a clock a little behind is no failure) for a week.
_NOT_BEFORE = datetime.timedelta(days=1)
_LIFETIME = datetime.timedelta(days=7)


def _name(common_name):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])


def _pem_key(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def _builder(subject, issuer, public_key):
    now = datetime.datetime.now(datetime.timezone.utc)
    return (x509.CertificateBuilder()
            .subject_name(subject)
            .issuer_name(issuer)
            .public_key(public_key)
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - _NOT_BEFORE)
            .not_valid_after(now + _LIFETIME))


def make_ca(directory):
    key = ec.generate_private_key(ec.SECP256R1())
    name = _name("Brinkmoor test authority")
    cert = (_builder(name, name, key.public_key())
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False,
                                         key_encipherment=False, data_encipherment=False,
                                         key_agreement=False, key_cert_sign=True, crl_sign=True,
                                         encipher_only=False, decipher_only=False),
                           critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()),
                           critical=False)
            .sign(key, hashes.SHA256()))
    with open(os.path.join(directory, "ca.key"), "wb") as f:
        f.write(_pem_key(key))
    with open(os.path.join(directory, "ca.pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


def _alt_name(host):
    try:
        return x509.IPAddress(ipaddress.ip_address(host))
    except ValueError:
        return x509.DNSName(host)


def server_certificate(ca_dir, hosts, out_path):
    with open(os.path.join(ca_dir, "ca.key"), "rb") as f:
        ca_key = serialization.load_pem_private_key(f.read(), password=None)
    with open(os.path.join(ca_dir, "ca.pem"), "rb") as f:
        ca_cert = x509.load_pem_x509_certificate(f.read())
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (_builder(_name(hosts[0]), ca_cert.subject, key.public_key())
            .add_extension(x509.SubjectAlternativeName([_alt_name(h) for h in hosts]),
                           critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]),
                           critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(
                ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    with open(out_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
        f.write(_pem_key(key))


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "ca":
        sys.exit("usage: test_certificates.py ca DIR")
    make_ca(sys.argv[2])
    print("OK", flush=True)


if __name__ == "__main__":
    main()
