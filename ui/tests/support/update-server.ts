import { generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { once } from 'node:events';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { gzipSync } from 'node:zlib';
import { onTestFinished } from 'vitest';

/** A minisign key made for the test; signatures are of the legacy kind (Ed25519 over the data itself). */
export function makeSigner() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const keyId = randomBytes(8);
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const keyFile = `untrusted comment: test key\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  return {
    /** The form of the configuration's `pubkey`. */
    publicKey: Buffer.from(keyFile).toString('base64'),
    signatureFile(data: Buffer, comment = 'timestamp:0'): string {
      const signature = sign(null, data, privateKey);
      const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
      const line = Buffer.concat([Buffer.from('Ed'), keyId, signature]).toString('base64');
      return `untrusted comment: signature\n${line}\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
    },
  };
}

/** A gzipped tar of regular files; those in bin/ are programs. */
export function makeTarGz(files: Record<string, string | Buffer>): Buffer {
  const blocks: Buffer[] = [];
  for (const [name, content] of Object.entries(files)) {
    const body = Buffer.from(content);
    const header = Buffer.alloc(512);
    header.write(name, 0, 100);
    header.write(name.startsWith('bin/') ? '0000755\0' : '0000644\0', 100);
    header.write('0000000\0', 108);
    header.write('0000000\0', 116);
    header.write(body.length.toString(8).padStart(11, '0') + '\0', 124);
    header.write('00000000000\0', 136);
    header.write('        ', 148);
    header.write('0', 156);
    header.write('ustar\0' + '00', 257);
    const sum = header.reduce((total, byte) => total + byte, 0);
    header.write(sum.toString(8).padStart(6, '0') + '\0 ', 148);
    blocks.push(header, body, Buffer.alloc((512 - (body.length % 512)) % 512));
  }
  return gzipSync(Buffer.concat([...blocks, Buffer.alloc(1024)]));
}

/** Serves an update manifest and its package on loopback for the calling test. */
export async function startUpdateServer(
  version: string,
  signer = makeSigner(),
  files?: Record<string, string | Buffer>,
) {
  const pkg = makeTarGz(
    files ?? {
      'share/doc/orbiquill/NEWS': `Orbiquill ${version}\n`,
      'share/com.ortwell.orbiquill/install.json': JSON.stringify({ files: ['share/doc/orbiquill/NEWS'] }),
    },
  );
  const requests: string[] = [];
  const server = createServer((request, response) => {
    requests.push(request.url ?? '');
    const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    if (request.url === '/Orbiquill_Beta/latest.json') {
      const manifest = {
        version,
        notes: 'Test release',
        pub_date: '2026-09-01T00:00:00Z',
        platforms: {
          'linux-x86_64': {
            url: `${origin}/package.tar.gz`,
            signature: Buffer.from(signer.signatureFile(pkg)).toString('base64'),
          },
        },
      };
      response.setHeader('content-type', 'application/json');
      return response.end(JSON.stringify(manifest));
    }
    if (request.url === '/package.tar.gz') {
      response.setHeader('content-length', pkg.length);
      return response.end(pkg);
    }
    response.statusCode = 404;
    response.end();
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  onTestFinished(() => new Promise<void>((resolve) => server.close(() => resolve())));
  const port = (server.address() as AddressInfo).port;
  return {
    env: {
      ORBIQUILL_UPDATE_URL: `http://127.0.0.1:${port}/Orbiquill_Beta/latest.json`,
      ORBIQUILL_UPDATE_PUBKEY: signer.publicKey,
    },
    requests,
  };
}
