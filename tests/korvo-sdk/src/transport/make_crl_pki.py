#!/usr/bin/python3
"""Makes the certificates and CRLs of the revocation tests.

    make_crl_pki.py OUT_DIR BASE_URL

A root CA, an intermediate CA (with variants: no CRL distribution point, no
CRL-sign key usage; all share one key and subject) and a "localhost" leaf
it issued. The leaf names BASE_URL/inter.crl, the intermediate
BASE_URL/root.crl. CRLs: inter-empty, inter-revoked (lists the leaf),
inter-stale (next update in the past), inter-foreign (the intermediate's
name, signed by another key), root-empty. PEM certificates, DER CRLs.
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

out, base = sys.argv[1], sys.argv[2]
now = datetime.datetime.utcnow().replace(microsecond=0)
day = datetime.timedelta(days=1)


def key():
    return ec.generate_private_key(ec.SECP256R1())


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Korvo Test"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def cdp(url):
    return x509.CRLDistributionPoints([x509.DistributionPoint(
        full_name=[x509.UniformResourceIdentifier(url)], relative_name=None, reasons=None, crl_issuer=None)])


def ca_usage(crl_sign=True):
    return x509.KeyUsage(digital_signature=False, content_commitment=False, key_encipherment=False,
                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                         crl_sign=crl_sign, encipher_only=False, decipher_only=False)


def cert(subject, subject_key, issuer, issuer_key, ca, extensions, serial=None):
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer)
               .public_key(subject_key.public_key()).serial_number(serial or x509.random_serial_number())
               .not_valid_before(now - day).not_valid_after(now + 30 * day)
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    for extension in extensions:
        builder = builder.add_extension(extension, critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def crl(issuer, signing_key, revoked=(), next_update=now + 7 * day):
    builder = (x509.CertificateRevocationListBuilder().issuer_name(issuer)
               .last_update(now - day).next_update(next_update))
    for serial in revoked:
        builder = builder.add_revoked_certificate(
            x509.RevokedCertificateBuilder().serial_number(serial).revocation_date(now - day).build())
    return builder.sign(signing_key, hashes.SHA256())


def write(file_name, data):
    with open(os.path.join(out, file_name), "wb") as f:
        f.write(data)


root_key, inter_key, leaf_key, foreign_key = key(), key(), key(), key()
root_name, inter_name = name("Korvo Test Root"), name("Korvo Test Intermediate")
root = cert(root_name, root_key, root_name, root_key, True, [ca_usage()])
inter_ext = [ca_usage(), cdp(base + "/root.crl")]
inter = cert(inter_name, inter_key, root_name, root_key, True, inter_ext)
inter_nocdp = cert(inter_name, inter_key, root_name, root_key, True, [ca_usage()])
inter_nosign = cert(inter_name, inter_key, root_name, root_key, True,
                    [ca_usage(crl_sign=False), cdp(base + "/root.crl")])
leaf = cert(name("localhost"), leaf_key, inter_name, inter_key, False,
            [cdp(base + "/inter.crl"),
             x509.SubjectAlternativeName([x509.DNSName("localhost"),
                                          x509.IPAddress(ipaddress.ip_address("127.0.0.1"))])])

pem = serialization.Encoding.PEM
for file_name, c in [("root", root), ("inter", inter), ("inter-nocdp", inter_nocdp),
                     ("inter-nosign", inter_nosign), ("leaf", leaf)]:
    write(file_name + ".pem", c.public_bytes(pem))
write("leaf.key", leaf_key.private_bytes(pem, serialization.PrivateFormat.TraditionalOpenSSL,
                                         serialization.NoEncryption()))
der = serialization.Encoding.DER
write("inter-empty.crl", crl(inter_name, inter_key).public_bytes(der))
write("inter-revoked.crl", crl(inter_name, inter_key, [leaf.serial_number]).public_bytes(der))
write("inter-stale.crl", crl(inter_name, inter_key, next_update=now - datetime.timedelta(hours=1)).public_bytes(der))
write("inter-foreign.crl", crl(inter_name, foreign_key).public_bytes(der))
write("root-empty.crl", crl(root_name, root_key).public_bytes(der))
