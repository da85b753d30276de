// Real AI clients read the entry that MCPClientConfigurator writes and start the server from it.
//
// For Claude Code, Gemini CLI and Codex (pinned in package.json): MorvaneConfiguratorTool installs
// the entry into a fake home, with the built morvane-mcp as the bundled binary; the client lists
// it and connects to it; the server's activity journal under that home records the connection;
// the tool uninstalls the entry and the client no longer lists it. The clients run offline, in a
// network namespace of their own, with a clean environment whose HOME is the fake home.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { executableFromEnvironment } from './harness.mjs';

const binary = executableFromEnvironment('MORVANE_MCP_BINARY');
const configuratorTool = executableFromEnvironment('MORVANE_CONFIGURATOR_TOOL');
const clientBin = join(dirname(fileURLToPath(import.meta.url)), 'node_modules', '.bin');
const runFile = promisify(execFile);

assert.ok(Number(process.versions.node.split('.')[0]) >= 20, `Gemini CLI needs Node.js 20 or later, not ${process.version}`);

const homes = [];
after(async () => Promise.all(homes.map((home) => rm(home, { recursive: true, force: true }))));

// A fresh home with a working folder that Claude Code already trusts (its own record in
// ~/.claude.json, which the install must keep).
async function makeFakeHome() {
    const home = await mkdtemp(join(tmpdir(), 'morvane-clients-'));
    homes.push(home);
    const work = join(home, 'work');
    await mkdir(work);
    await writeFile(join(home, '.claude.json'),
        JSON.stringify({ projects: { [work]: { hasTrustDialogAccepted: true } } }));
    return { home, work };
}

async function configurator(command, kind, home) {
    const { stdout } = await runFile(configuratorTool, [command, kind, '--home', home, '--binary', binary]);
    return JSON.parse(stdout);
}

// Runs a client offline with only the environment given; resolves with its exit code and output.
function runClient({ home, work }, program, args, { env = {}, input } = {}) {
    const namespace = process.getuid() === 0 ? ['-n'] : ['-r', '-n'];
    const environment = Object.entries({
        HOME: home,
        PATH: `${dirname(process.execPath)}:/usr/bin:/bin`,
        ...env,
    }).map(([name, value]) => `${name}=${value}`);
    const child = spawn('unshare', [...namespace, 'env', '-i', ...environment, join(clientBin, program), ...args], {
        cwd: work,
        stdio: ['pipe', 'pipe', 'pipe'],
    });
    const stdout = [];
    const stderr = [];
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr.on('data', (chunk) => stderr.push(chunk));
    child.stdin.on('error', () => {});
    const timer = setTimeout(() => child.kill('SIGKILL'), 90000);
    const exited = new Promise((resolve) => child.once('close', (code, signal) => {
        clearTimeout(timer);
        resolve({ code, signal, stdout: Buffer.concat(stdout).toString(), stderr: Buffer.concat(stderr).toString() });
    }));
    if (input) {
        input(child);
    } else {
        child.stdin.end();
    }
    return exited;
}

// Codex starts MCP servers only in a session: its app server, asked for the servers' status after
// the handshake, reports what each server said when it started.
async function codexServerStatuses(place) {
    let statuses;
    const result = await runClient(place, 'codex', ['app-server'], {
        input(child) {
            const send = (message) => child.stdin.write(`${JSON.stringify(message)}\n`);
            const lines = createInterface({ input: child.stdout });
            lines.on('line', (line) => {
                let message;
                try {
                    message = JSON.parse(line);
                } catch {
                    return;
                }
                if (message.id === 1) {
                    send({ method: 'initialized' });
                    send({ id: 2, method: 'mcpServerStatus/list', params: {} });
                } else if (message.id === 2) {
                    statuses = message.result?.data ?? message;
                    child.stdin.end();
                }
            });
            send({ id: 1, method: 'initialize', params: { clientInfo: { name: 'morvane-interop', version: '1.0.0' } } });
        },
    });
    assert.ok(statuses, `codex app-server gave no server status:\n${result.stdout}\n${result.stderr}`);
    return statuses;
}

async function journalClients(home) {
    const journal = JSON.parse(await readFile(join(home, '.local/share/Morvane/mcp-activity.json'), 'utf8'));
    return journal.connectedClients;
}

const clients = [
    {
        kind: 'claudeCode',
        journalName: 'claude-code',
        env: { CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1' },
        async connects(place, link) {
            const { code, stdout, stderr } = await runClient(place, 'claude', ['mcp', 'list'], { env: this.env });
            assert.equal(code, 0, stderr);
            assert.ok(stdout.includes(`morvane: ${link} - \u2714 Connected`), stdout + stderr);
        },
        program: 'claude',
    },
    {
        kind: 'geminiCLI',
        // The name Gemini CLI gives itself when it checks its servers for `mcp list`.
        journalName: 'mcp-test-client',
        env: { GEMINI_CLI_TRUST_WORKSPACE: 'true' },
        async connects(place, link) {
            const { code, stdout, stderr } = await runClient(place, 'gemini', ['mcp', 'list'], { env: this.env });
            assert.equal(code, 0, stderr);
            assert.ok((stdout + stderr).includes(`morvane: ${link}  (stdio) - Connected`), stdout + stderr);
        },
        program: 'gemini',
    },
    {
        kind: 'codex',
        journalName: 'codex-mcp-client',
        async connects(place, link) {
            const listed = await runClient(place, 'codex', ['mcp', 'list']);
            assert.equal(listed.code, 0, listed.stderr);
            assert.match(listed.stdout, new RegExp(`^morvane +${link.replaceAll('.', '\\.')} `, 'm'));
            const statuses = await codexServerStatuses(place);
            const morvane = statuses.find?.((status) => status.name === 'morvane');
            assert.equal(morvane?.serverInfo?.name, 'morvane', JSON.stringify(statuses).slice(0, 2000));
            assert.ok(morvane.tools?.list_scripts, 'the started server offered no list_scripts tool');
        },
        program: 'codex',
    },
];

describe('AI clients start the server that the configurator installed', { concurrency: true }, () => {
    for (const client of clients) {
        test(client.kind, async () => {
            const place = await makeFakeHome();
            const link = join(place.home, '.local/bin/morvane-mcp');

            const installed = await configurator('install', client.kind, place.home);
            assert.match(installed.message, /^Connected /);
            assert.deepEqual(await configurator('state', client.kind, place.home), { state: 'configured', value: link });

            await client.connects(place, link);
            const records = await journalClients(place.home);
            const record = records.find((entry) => entry.clientName === client.journalName);
            assert.ok(record, `no journal record of ${client.journalName}: ${JSON.stringify(records)}`);
            assert.equal(record.transport, 'stdio');

            const removed = await configurator('uninstall', client.kind, place.home);
            assert.match(removed.message, /^Disconnected Morvane from /);
            assert.deepEqual(await configurator('state', client.kind, place.home), { state: 'notConfigured' });
            const listed = await runClient(place, client.program, ['mcp', 'list'], { env: client.env });
            assert.equal(listed.code, 0, listed.stderr);
            assert.match(listed.stdout + listed.stderr, /No MCP servers configured/);
            assert.doesNotMatch(listed.stdout + listed.stderr, /^[^\w/]*morvane[: ]/m);
        });
    }
});

test('the server executable is found beside the running program', async () => {
    const folder = await mkdtemp(join(tmpdir(), 'morvane-locate-'));
    homes.push(folder);
    const tool = join(folder, 'MorvaneConfiguratorTool');
    await copyFile(configuratorTool, tool);
    await runFile('chmod', ['755', tool]);
    const locate = async () => JSON.parse((await runFile(tool, ['locate', '--home', folder])).stdout).binary;
    assert.equal(await locate(), null);
    await copyFile(binary, join(folder, 'morvane-mcp'));
    await runFile('chmod', ['755', join(folder, 'morvane-mcp')]);
    assert.equal(await locate(), join(folder, 'morvane-mcp'));
});
