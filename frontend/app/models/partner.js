import { attr, belongsTo } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

// The partner types with their display names, in the order the forms list them.
export const PARTNER_TYPES = [
  { id: 'q37', name: 'Plovo Q37' },
  { id: 'gwftp', name: 'Plovo Gateway FTP' },
  { id: 'ftp', name: 'FTP' },
  { id: 'gwsftp', name: 'Gateway SFTP' },
  { id: 'sftp', name: 'SFTP' },
];

export default class PartnerModel extends PmModel {
  @attr('string') description;
  @attr('string') type;
  @attr('string') hostid;
  @attr('string') hostidssl;
  @attr('string') ip;
  @attr('string') password;
  @attr('string') last_log_sync;
  @attr('boolean') isClient;
  @attr('boolean') isServer;
  @attr({ defaultValue: () => ({}) }) additionalData;
  @attr('boolean', { defaultValue: false }) autosync;
  @attr('boolean', { defaultValue: false }) isExternal;
  @attr('number', { defaultValue: 6666 }) portQ37;
  @attr('number', { defaultValue: 6667 }) portQ37Ssl;
  @attr('number', { defaultValue: 8066 }) portQ37Monitoring;
  @attr('number', { defaultValue: 8067 }) portQ37Admin;
  @attr('number', { defaultValue: 8088 }) portQ37Rest;
  @attr('string') ftpClientUsername;
  @attr('string') ftpClientPassword;
  @attr('string') ftpServerUsername;
  @attr('string') ftpServerPassword;
  @attr('number', { defaultValue: 21 }) ftpServerPort;
  @attr('string', { defaultValue: '/' }) ftpServerDirectory;
  @attr('string') ftpServerSecure;
  @attr('string') ftpServerMode;
  @attr('number', { defaultValue: 6621 }) portGwftp;
  @attr('number', { defaultValue: 8068 }) portGwftpMonitoring;
  @attr('number', { defaultValue: 8069 }) portGwftpAdmin;
  @attr('number', { defaultValue: 30000 }) portGwftpPassiveMin;
  @attr('number', { defaultValue: 40000 }) portGwftpPassiveMax;
  @attr('number', { defaultValue: 6622 }) gwsftpPort;
  @attr('string') gwsftpPublicKey;
  @attr('string') gwsftpPrivateKey;
  @attr('string') sftpUsername;
  @attr('string') sftpPassword;
  @attr('string') sftpAuthent;
  @attr('string') sftpPublicKey;
  @attr('number') sftpServerPort;
  @belongsTo('site', { async: true, inverse: null }) site;
  @belongsTo('partner', { async: true, inverse: null }) gwftp;
  @belongsTo('partner', { async: true, inverse: null }) sftpGateway;

  get isQ37Server() {
    return (
      this.type === 'gwftp' ||
      this.type === 'gwsftp' ||
      (this.type === 'q37' && this.isServer === true)
    );
  }
}
