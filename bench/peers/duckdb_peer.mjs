// One DuckDB job of the vermola-data benchmark (bench/vermola_data_bench.cc runs it), timed from
// opening the database to closing it: node's own start and the loading of DuckDB are not
// counted. Prints the seconds on standard output.
//
//   node duckdb_peer.mjs JOB THREADS [IN OUT]
//
// JOB: csv-to-csv (IN a CSV file, OUT a new CSV file), csv-to-table (IN a CSV file, OUT a new
// database file holding its rows as table t), table-to-csv (IN a database file with table t, OUT
// a new CSV file), version (prints DuckDB's version), idle (opens and closes an empty database in
// memory, for the memory that node and DuckDB take doing nothing). THREADS: 0 for DuckDB's
// default, every core.
import { DuckDBInstance } from '@duckdb/node-api';

const [job, threads, input, output] = process.argv.slice(2);
const quoted = (path) => "'" + String(path).replaceAll("'", "''") + "'";
const options = threads && threads !== '0' ? { threads } : {};

const jobs = {
  'csv-to-csv': [':memory:', `COPY (FROM read_csv(${quoted(input)}, header = true)) TO ${quoted(output)} (HEADER, DELIMITER ',')`],
  'csv-to-table': [output, `CREATE TABLE t AS FROM read_csv(${quoted(input)}, header = true)`],
  'table-to-csv': [input, `COPY t TO ${quoted(output)} (HEADER, DELIMITER ',')`],
  'version': [':memory:', 'SELECT version()'],
  'idle': [':memory:', 'SELECT 1'],
};
if (!(job in jobs)) {
  console.error('usage: node duckdb_peer.mjs csv-to-csv|csv-to-table|table-to-csv|version|idle THREADS [IN OUT]');
  process.exit(2);
}
const [path, sql] = jobs[job];
const start = process.hrtime.bigint();
const instance = await DuckDBInstance.create(path, options);
const connection = await instance.connect();
const result = await connection.runAndReadAll(sql);
const rows = result.getRows();
connection.closeSync();
instance.closeSync();
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(job === 'version' ? String(rows[0][0]) : seconds.toFixed(6));
