-- Demo configuration, loaded after varnex_schema.sql by scripts/make-demo-db.sh:
-- version 1, a static interrogator on this machine (127.0.0.1, ports 3500
-- and 3501, the address the spectrum-replay emulator stands in for), four
-- channels, and twelve sensors: on each channel one temperature sensor and
-- two temperature-compensated strain sensors. Wavelengths in nm.
-- Its one rate, 5 Hz, is the replay's: a spectrum every 200 ms, the
-- emulator's default delay and the spacing of the demo spectra.

INSERT INTO version (idversion, name, datetime) VALUES (1, 'Demo', '2026-01-01T12:00:00');

INSERT INTO devices (iddevice, fk_version, deviceip, deviceport, auxport, channelsnumber, rate,
    fk_devicetypes, fk_original)
VALUES (1, 1, '127.0.0.1', 3500, 3501, 4, 5, 1, 1);

-- Static-interrogator parameters as the channel editor writes them.
INSERT INTO finder_params (idparam, params) VALUES
    (1, '{' || char(10) || '    "invertion": false,' || char(10) || '    "smoothing": 80,'
        || char(10) || '    "use_smoothing": false' || char(10) || '}' || char(10)),
    (2, '{' || char(10) || '    "invertion": false,' || char(10) || '    "smoothing": 80,'
        || char(10) || '    "use_smoothing": false' || char(10) || '}' || char(10)),
    (3, '{' || char(10) || '    "invertion": false,' || char(10) || '    "smoothing": 80,'
        || char(10) || '    "use_smoothing": false' || char(10) || '}' || char(10)),
    (4, '{' || char(10) || '    "invertion": false,' || char(10) || '    "smoothing": 80,'
        || char(10) || '    "use_smoothing": false' || char(10) || '}' || char(10));

INSERT INTO intchannels (idchannel, number, fk_device, fk_param) VALUES
    (1, 0, 1, 1), (2, 1, 1, 2), (3, 2, 1, 3), (4, 3, 1, 4);

-- T = A*(WL - WL0) + offset, in degrees Celsius (A about 100 degC/nm).
INSERT INTO formuls (idformula, name, formula, coefficients, variables, original, comments)
VALUES (1, 'Temperature', 'result = A*(WL - WL0) + offset;', 'A, WL0, offset', '',
    '[A, WL0, offset](){result = A*(WL - WL0) + offset;}', 'Linear FBG temperature sensor');

-- Strain in microstrain, compensated by the temperature T of another sensor.
INSERT INTO formuls (idformula, name, formula, coefficients, variables, original, comments)
VALUES (2, 'Strain', 'result = k*(WL - WL0) - kT*T + offset;', 'k, WL0, kT, offset', 'T',
    '[k, WL0, kT, offset](T){result = k*(WL - WL0) - kT*T + offset;}',
    'FBG strain sensor with temperature compensation');

INSERT INTO coeffnames (idcoeffname, name, fk_formula) VALUES
    (1, 'A', 1), (2, 'WL0', 1), (3, 'offset', 1),
    (4, 'k', 2), (5, 'WL0', 2), (6, 'kT', 2), (7, 'offset', 2);

INSERT INTO varnames (idvarname, name, fk_formula) VALUES (1, 'T', 2);

-- Channel c (0..3) holds T<c+1> at 1530 nm, E<2c+1> at 1545 nm and E<2c+2>
-- at 1560 nm; the strain sensors read their channel's temperature.
-- Columns not named take the schema's defaults: measured directly, active,
-- averaging period 1, error value -9999.25, finder algorithm 3.
INSERT INTO sensors (idsensor, name, bottom, top, wl_window, fk_intchannel, fk_formula,
    fk_version, units, serialnum)
VALUES
    (1, 'T1', 1528.5, 1531.5, 1.0, 1, 1, 1, 'degC', 'DT-0001'),
    (2, 'E1', 1543.5, 1546.5, 1.0, 1, 2, 1, 'ustrain', 'DS-0001'),
    (3, 'E2', 1558.5, 1561.5, 1.0, 1, 2, 1, 'ustrain', 'DS-0002'),
    (4, 'T2', 1528.5, 1531.5, 1.0, 2, 1, 1, 'degC', 'DT-0002'),
    (5, 'E3', 1543.5, 1546.5, 1.0, 2, 2, 1, 'ustrain', 'DS-0003'),
    (6, 'E4', 1558.5, 1561.5, 1.0, 2, 2, 1, 'ustrain', 'DS-0004'),
    (7, 'T3', 1528.5, 1531.5, 1.0, 3, 1, 1, 'degC', 'DT-0003'),
    (8, 'E5', 1543.5, 1546.5, 1.0, 3, 2, 1, 'ustrain', 'DS-0005'),
    (9, 'E6', 1558.5, 1561.5, 1.0, 3, 2, 1, 'ustrain', 'DS-0006'),
    (10, 'T4', 1528.5, 1531.5, 1.0, 4, 1, 1, 'degC', 'DT-0004'),
    (11, 'E7', 1543.5, 1546.5, 1.0, 4, 2, 1, 'ustrain', 'DS-0007'),
    (12, 'E8', 1558.5, 1561.5, 1.0, 4, 2, 1, 'ustrain', 'DS-0008');

-- Temperature: A = 100 degC/nm, WL0 = 1530.0 nm (0 degC), offset 0.
INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor)
SELECT 100.0, 1, idsensor FROM sensors WHERE fk_formula = 1;

INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor)
SELECT 1530.0, 2, idsensor FROM sensors WHERE fk_formula = 1;

INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor)
SELECT 0.0, 3, idsensor FROM sensors WHERE fk_formula = 1;

-- Strain: k = 833 ustrain/nm, WL0 at the window centre, kT = 8.3 ustrain/degC.
INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor)
SELECT 833.0, 4, idsensor FROM sensors WHERE fk_formula = 2;

INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor)
SELECT (bottom + top) / 2.0, 5, idsensor FROM sensors WHERE fk_formula = 2;

INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor)
SELECT 8.3, 6, idsensor FROM sensors WHERE fk_formula = 2;

INSERT INTO coeffvalues (value, fk_coeffname, fk_sensor)
SELECT 0.0, 7, idsensor FROM sensors WHERE fk_formula = 2;

-- Each strain sensor takes the physical value (kind 1) of its channel's
-- temperature sensor.
INSERT INTO sensordepends (fk_owner, fk_varname, fk_thermo, fk_type)
SELECT s.idsensor, 1, t.idsensor, 1 FROM sensors s, sensors t
WHERE s.fk_formula = 2 AND t.fk_formula = 1 AND t.fk_intchannel = s.fk_intchannel;

-- Value export: each sensor's engineering value in the input registers,
-- two registers apart.
INSERT INTO sensorsupervisers (fk_sensor, fk_data_kind, fk_modbus_table, data_offset, fk_version)
SELECT idsensor, 1, 4, (idsensor - 1) * 2, 1 FROM sensors;

-- Health flags at their nominal addresses: channels from 20, sensors from 292.
INSERT INTO alarmintchannelsupervisers (fk_intchannel, fk_modbus_table, data_offset, fk_version)
SELECT idchannel, 2, 20 + number, 1 FROM intchannels;

INSERT INTO alarmsensorsupervisers (fk_sensor, fk_modbus_table, data_offset, fk_version)
SELECT idsensor, 2, 292 + idsensor - 1, 1 FROM sensors;
